// The GIF decompressor's component calls and the parser of a frame: header, extensions, disposal and
// restore, image descriptor, colour tables and the masks kept across the frames of an animation.
#include "codecs/image/gif/gif_decompress_routines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/gif/gif_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

constexpr int32_t kRebuildConditions = kCodecConditionFirstFrame | kCodecConditionNewDepth |
                                       kCodecConditionNewColorTable | kCodecConditionNewDestination;
constexpr int32_t kConditionMaskBits = 0x8000;             // the caller gives mask bits to fill
constexpr int32_t kConditionCodecChangedMask = INT32_MIN;  // bit 31: the codec changed the mask
constexpr CodecFlags kCallerFlagNewColorTable = 0x200;

int BytesPerPixel(int16_t pixelSize) {
    return pixelSize == 32 ? 4 : pixelSize == 16 ? 2 : 1;
}

// Row bytes of a 1-bit map `width` pixels wide, in whole 32-bit words.
int32_t MaskRowBytes(int32_t width) {
    return ((width + 31) & ~31) / 8;
}

void FreeBits(GIFBits* b) {
    std::free(b->base);
    *b = GIFBits{};
}

// A cleared (or, for the save buffer, uncleared) block for a map of the bounds.
VYStatus NewBits(GIFBits* b, const Rect& bounds, int16_t pixelSize) {
    const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) return kErrCodecBadData;
    b->rowBytes = pixelSize == 1 ? MaskRowBytes(width) : ((width * pixelSize / 8 + 3) & ~3);
    b->bounds = bounds;
    b->pixelSize = pixelSize;
    const size_t bytes = static_cast<size_t>(b->rowBytes) * static_cast<size_t>(std::max(height, 1));
    b->base = static_cast<Ptr>(pixelSize == 1 ? std::calloc(bytes, 1) : std::malloc(bytes));
    if (!b->base) {
        *b = GIFBits{};
        return kErrMemFull;
    }
    return kErrNone;
}

bool SameSize(const GIFBits& b, const Rect& bounds) {
    return b.bounds.top == bounds.top && b.bounds.left == bounds.left && b.bounds.bottom == bounds.bottom &&
           b.bounds.right == bounds.right;
}

// A 1-bit pixel map record over bits the codec holds, for CopyBits.
PixMap MaskPixMap(Ptr base, int32_t rowBytes, const Rect& bounds, CTabHandle table) {
    PixMap pm{};
    pm.baseAddr = base;
    pm.rowBytes = rowBytes;
    pm.bounds = bounds;
    pm.pmVersion = 4;
    pm.pixelSize = 1;
    pm.cmpCount = 1;
    pm.cmpSize = 1;
    pm.pixelFormat = k1MonochromePixelFormat;
    pm.pmTable = table;
    return pm;
}

// ORs `src` (its whole bounds) into `dst` at dst's origin.
void OrMask(PixMap src, PixMap dst) {
    PixMapPtr s = &src, d = &dst;
    const Rect from = src.bounds;
    Rect to{dst.bounds.top, dst.bounds.left, static_cast<int16_t>(dst.bounds.top + (from.bottom - from.top)),
            static_cast<int16_t>(dst.bounds.left + (from.right - from.left))};
    CopyBits(&s, &d, &from, &to, kSrcOrMode, nullptr);
}

// Makes the remap table for the colours of `table` and the destination: at 8 bits its own colour table, at
// 16 and 32 bits a device of that depth made current for the call.
VYStatus BuildRemap(GIFDecompressorGlobals* g, CTabHandle table, const PixMap& dst) {
    if (dst.pixelSize != 8 && dst.pixelSize != 16 && dst.pixelSize != 32)
        return kErrNone;  // refused when drawn
    return UpdateRemapTableForDestination(table, dst, &g->remapDevice, &g->remapTable, nullptr);
}

// The destination values of the 256 colour indices, each laid out as the destination stores it.
void PixelValues(RemapTableHandle remap, int16_t pixelSize, uint32_t out[256]) {
    std::memset(out, 0, 256 * sizeof(uint32_t));
    if (!remap || !*remap) return;
    const Size size = GetHandleSize(remap);
    const auto* entries = reinterpret_cast<const uint8_t*>(*remap) + kRemapTableHeaderSize;
    const int64_t count =
        std::clamp<int64_t>((size - static_cast<Size>(kRemapTableHeaderSize)) / 4, int64_t{0}, int64_t{256});
    for (int64_t k = 0; k < count; ++k) {
        const uint32_t e = LoadBE32(entries + 4 * k);
        auto* o = reinterpret_cast<uint8_t*>(&out[k]);
        if (pixelSize == 32) {
            StoreBE32(o, e | 0xFF000000u);
        } else if (pixelSize == 16) {
            StoreBE16(o, static_cast<uint16_t>(e));
        } else {
            o[0] = static_cast<uint8_t>(e);
        }
    }
}

// A colour table of a frame's local colours (n entries of red, green, blue).
CTabHandle LocalColorTable(const uint8_t* rgb, int n) {
    Handle h = NewHandleClear(static_cast<Size>(offsetof(ColorTable, ctTable) + n * sizeof(ColorSpec)));
    if (!h) return nullptr;
    auto* t = reinterpret_cast<ColorTable*>(*h);
    t->ctSeed = GetCTSeed();
    t->ctFlags = 0x8000;
    t->ctSize = static_cast<int16_t>(n - 1);
    for (int i = 0; i < n; ++i) {
        t->ctTable[i].value = static_cast<int16_t>(0x8000);
        t->ctTable[i].rgb =
            RGBColor{static_cast<uint16_t>(rgb[3 * i] * 0x101), static_cast<uint16_t>(rgb[3 * i + 1] * 0x101),
                     static_cast<uint16_t>(rgb[3 * i + 2] * 0x101)};
    }
    return reinterpret_cast<CTabHandle>(h);
}

// Reads n bytes in plain mode; *at points at them.
VYStatus ReadBytes(GIFSpooler* spool, uint8_t** readPointer, int32_t n, const uint8_t** at) {
    if (VYStatus err = SpoolerRead(spool, readPointer, n, false)) return err;
    if (*readPointer + n > spool->buffer + spool->valid) return kErrCodecBadData;
    *at = *readPointer;
    *readPointer += n;
    return kErrNone;
}

// Skips data sub-blocks up to and including the zero-length one.
VYStatus SkipSubBlocks(GIFSpooler* spool, uint8_t** readPointer) {
    for (;;) {
        uint8_t length = 0;
        if (VYStatus err = SpoolerReadByte(spool, readPointer, &length)) return err;
        if (length == 0) return kErrNone;
        const uint8_t* skipped = nullptr;
        if (VYStatus err = ReadBytes(spool, readPointer, length, &skipped)) return err;
    }
}

// What the frame's parse found, for the steps after the decoding.
struct FrameFacts {
    bool transparent = false;  // an image of the frame has a transparent colour
    bool headerless = false;
};

// Where a band draws: the first destination pixel and its rows, and the logical screen the images are placed
// on (the description's size, as far as the pixel map reaches).
struct Canvas {
    const PixMap* pm = nullptr;
    uint8_t* first = nullptr;
    int32_t rowBytes = 0;
    int bpp = 1;
    int32_t roomWidth = 0, roomHeight = 0;      // of the pixel map, right of and below the first pixel
    int32_t screenWidth = 0, screenHeight = 0;  // of the screen, inside the room
    Rect bufferBounds{};                        // of the kept mask and the save buffers: the screen
};

// Sets the bits of the host's mask for a rectangle of the screen (one the mask covers).
void MarkMask(const PixMap& m, int32_t left, int32_t top, int32_t width, int32_t height) {
    const int64_t right = int64_t{left} + width, bottom = int64_t{top} + height;
    if (width <= 0 || height <= 0 || m.rowBytes < (right + 15) / 16 * 2 ||
        int64_t{m.bounds.bottom} - m.bounds.top < bottom || int64_t{m.bounds.right} - m.bounds.left < right)
        return;
    for (int64_t r = top; r < bottom; ++r) {
        auto* row = reinterpret_cast<uint8_t*>(m.baseAddr) + static_cast<ptrdiff_t>(r) * m.rowBytes;
        for (int64_t x = left; x < right; ++x)
            row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
}

// Clears the bits of a 1-bit map for a rectangle inside it.
void ClearBits(Ptr base, int32_t rowBytes, int32_t left, int32_t top, int32_t width, int32_t height) {
    for (int32_t r = top; r < top + height; ++r) {
        auto* row = reinterpret_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(r) * rowBytes;
        for (int32_t x = left; x < left + width; ++x)
            row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
}

// Disposal 2 of the image before: the part of the screen it covered goes back to what lies under every
// image, the transparent screen: its pixels become 0 and leave the kept mask (and the host's mask, when it
// covers them).
void ClearDisposedImage(GIFDecompressorGlobals* g, const Canvas& c) {
    if (!g->clearBeforeNext) return;
    g->clearBeforeNext = 0;
    const int32_t right = std::min(g->clearLeft + g->clearWidth, c.screenWidth);
    const int32_t bottom = std::min(g->clearTop + g->clearHeight, c.screenHeight);
    if (g->clearLeft >= right || g->clearTop >= bottom) return;
    const int32_t width = right - g->clearLeft, height = bottom - g->clearTop;
    for (int32_t r = g->clearTop; r < bottom; ++r)
        std::memset(
            c.first + static_cast<ptrdiff_t>(r) * c.rowBytes + static_cast<ptrdiff_t>(g->clearLeft) * c.bpp,
            0, static_cast<size_t>(width) * c.bpp);
    const Rect& kept = g->keptMask.bounds;
    if (g->keptMask.base && right <= kept.right - kept.left && bottom <= kept.bottom - kept.top)
        ClearBits(g->keptMask.base, g->keptMask.rowBytes, g->clearLeft, g->clearTop, width, height);
    if (g->hostMask) {
        const PixMap& m = *g->hostMask;
        if (m.rowBytes >= (right + 15) / 16 * 2 && int64_t{m.bounds.bottom} - m.bounds.top >= bottom &&
            int64_t{m.bounds.right} - m.bounds.left >= right)
            ClearBits(m.baseAddr, m.rowBytes, g->clearLeft, g->clearTop, width, height);
    }
}

// Steps 8 to 16 for one image of the data, its introducer ('!' or ',') read: its extensions, its place on the
// screen, the saves and restores of reverting frames, its colours, its pixels and the masks. The image is
// placed at its offsets and cut to the screen. *next is the introducer of the image after it in the data, or
// 0 when there is none.
VYStatus DrawImage(GIFDecompressorGlobals* g, CodecDecompressParams* p, GIFSpooler* spool, uint8_t** rpp,
                   const Canvas& c, uint8_t introducer, bool headerless, bool laterImage, FrameFacts* facts,
                   uint8_t* next) {
    const PixMap& pm = p->dstPixMap;
    uint8_t*& rp = *rpp;
    *next = 0;
    g->previousFrameRestores = g->thisFrameRestores;
    g->thisFrameRestores = 0;
    g->savePerPixel = 0;
    // 8. Extensions.
    int transparentIndex = -1, disposal = 0;
    bool keeping = false;
    while (introducer == '!') {
        uint8_t label = 0;
        if (VYStatus err = SpoolerReadByte(spool, &rp, &label)) return err;
        if (label == 0xF9) {
            uint8_t size = 0;
            if (VYStatus err = SpoolerReadByte(spool, &rp, &size)) return err;
            if (size != 4) return kErrCodecBadData;
            const uint8_t* block = nullptr;
            if (VYStatus err = ReadBytes(spool, &rp, 5, &block)) return err;
            if (block[0] & 1) transparentIndex = block[3];
            disposal = (block[0] >> 2) & 7;
            keeping = disposal == 1;
            g->thisFrameRestores = disposal == 3;
        } else {
            if (VYStatus err = SkipSubBlocks(spool, &rp)) return err;
        }
        if (VYStatus err = SpoolerReadByte(spool, &rp, &introducer)) return err;
    }
    if (introducer != ',') return kErrCodecBadData;
    const bool transparent = transparentIndex >= 0;
    if (transparent) facts->transparent = true;
    // The image before goes, when its disposal says so; the screen under the images stays as the
    // destination is (transparent, in a cleared world), as browsers draw it: the background colour of
    // the screen descriptor is not painted.
    ClearDisposedImage(g, c);
    // 9. Put back what a reverting frame covered.
    if (g->previousFrameRestores && g->saveBuffer.base && g->saveMask.base) {
        const Rect& saved = g->saveBuffer.bounds;
        const int32_t rows = std::min<int32_t>(int32_t{saved.bottom} - saved.top, c.roomHeight);
        const int32_t columns = std::min<int32_t>(int32_t{saved.right} - saved.left, c.roomWidth);
        const int sbpp = BytesPerPixel(g->saveBuffer.pixelSize);
        for (int32_t r = 0; r < rows; ++r) {
            const auto* bits = reinterpret_cast<const uint8_t*>(g->saveMask.base) +
                               static_cast<ptrdiff_t>(r) * g->saveMask.rowBytes;
            const auto* saved = reinterpret_cast<const uint8_t*>(g->saveBuffer.base) +
                                static_cast<ptrdiff_t>(r) * g->saveBuffer.rowBytes;
            uint8_t* d = c.first + static_cast<ptrdiff_t>(r) * c.rowBytes;
            for (int32_t x = 0; x < columns; ++x)
                if (bits[x >> 3] & (0x80 >> (x & 7))) std::memcpy(d + x * sbpp, saved + x * sbpp, sbpp);
        }
        std::memset(g->saveMask.base, 0,
                    static_cast<size_t>(g->saveMask.rowBytes) *
                        std::max<int32_t>(int32_t{g->saveMask.bounds.bottom} - g->saveMask.bounds.top, 1));
    }
    // 10. Buffers for what this frame covers.
    if (g->thisFrameRestores) {
        if (!g->saveBuffer.base) {
            if (VYStatus err = NewBits(&g->saveBuffer, c.bufferBounds, pm.pixelSize)) return err;
        }
        if (!g->saveMask.base) {
            if (VYStatus err = NewBits(&g->saveMask, c.bufferBounds, 1)) return err;
        }
    }
    // 11. The image descriptor: the image at its offsets, the part of it on the screen.
    const uint8_t* descriptor = nullptr;
    if (VYStatus err = ReadBytes(spool, &rp, 9, &descriptor)) return err;
    const int32_t left = LoadLE16(descriptor), top = LoadLE16(descriptor + 2);
    const int32_t width = LoadLE16(descriptor + 4), height = LoadLE16(descriptor + 6);
    const uint8_t flags = descriptor[8];
    const int32_t shownWidth = std::clamp(c.screenWidth - left, 0, width);
    const int32_t shownHeight = std::clamp(c.screenHeight - top, 0, height);
    const bool shown = shownWidth > 0 && shownHeight > 0;
    // A mask too small for the image's part on the screen is not written.
    PixMapPtr hostMask = shown ? g->hostMask : nullptr;
    if (hostMask) {
        const PixMap& m = *hostMask;
        const int64_t wordsBytes = (int64_t{left} + shownWidth + 15) / 16 * 2;
        if (m.rowBytes < wordsBytes || int64_t{m.bounds.bottom} - m.bounds.top < int64_t{top} + shownHeight ||
            int64_t{m.bounds.right} - m.bounds.left < int64_t{left} + shownWidth) {
            hostMask = nullptr;
        }
    }
    uint8_t* origin = c.first;
    const bool saving = g->thisFrameRestores && shown;
    if (shown) {
        origin += static_cast<ptrdiff_t>(top) * c.rowBytes + static_cast<ptrdiff_t>(left) * c.bpp;
        const ptrdiff_t wordByte = (left >> 3) & ~1;
        const auto startBit = static_cast<uint16_t>(0x8000 >> (left & 15));
        if (hostMask) {
            g->mask.rowStart = g->mask.pointer =
                hostMask->baseAddr + static_cast<ptrdiff_t>(top) * g->mask.rowBytes + wordByte;
            g->mask.startBit = g->mask.currentBit = startBit;
            g->mask.accumulator = 0;
        }
        if (saving) {
            g->saveRowStart = g->savePointer = g->saveBuffer.base +
                                               static_cast<ptrdiff_t>(top) * g->saveBuffer.rowBytes +
                                               static_cast<ptrdiff_t>(left) * c.bpp;
            g->saveMaskCursor =
                GIFMaskCursor{g->saveMask.base, g->saveMask.base, g->saveMask.rowBytes, 0x8000, 0x8000, 0};
            g->saveMaskCursor.rowStart = g->saveMaskCursor.pointer =
                g->saveMask.base + static_cast<ptrdiff_t>(top) * g->saveMask.rowBytes + wordByte;
            g->saveMaskCursor.startBit = g->saveMaskCursor.currentBit = startBit;
        }
    }
    // The writers keep the host's mask only for an image that writes it.
    PixMapPtr const bandMask = g->hostMask;
    g->hostMask = hostMask;
    struct RestoreMask {
        GIFDecompressorGlobals* g;
        PixMapPtr mask;
        ~RestoreMask() { g->hostMask = mask; }
    } restoreMask{g, bandMask};
    // 12. What a reverting frame saves: pixel by pixel as drawn, or the rectangle it covers now.
    if (saving && transparent) {
        g->savePerPixel = 1;
    } else if (saving) {
        for (int32_t r = 0; r < shownHeight; ++r) {
            std::memcpy(g->saveRowStart + static_cast<ptrdiff_t>(r) * g->saveBuffer.rowBytes,
                        origin + static_cast<ptrdiff_t>(r) * c.rowBytes,
                        static_cast<size_t>(shownWidth) * c.bpp);
            auto* bits = reinterpret_cast<uint8_t*>(g->saveMask.base) +
                         static_cast<ptrdiff_t>(top + r) * g->saveMask.rowBytes;
            for (int32_t x = left; x < left + shownWidth; ++x)
                bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    // 13. The image's own colours, or the description's.
    if (flags & 0x80) {
        const int n = 2 << (flags & 7);
        const uint8_t* rgb = nullptr;
        if (VYStatus err = ReadBytes(spool, &rp, 3 * n, &rgb)) return err;
        CTabHandle local = LocalColorTable(rgb, n);
        if (!local) return kErrMemFull;
        const VYStatus err = BuildRemap(g, local, pm);
        DisposeCTable(local);
        if (err) return err;
        g->remapFromLocalTable = 1;
    } else if (!headerless || g->remapFromLocalTable) {
        if (VYStatus err = BuildRemap(g, g->colorTable, pm)) return err;
        g->remapFromLocalTable = 0;
    }
    // 14-15. The pixels.
    if (pm.pixelSize != 8 && pm.pixelSize != 16 && pm.pixelSize != 32) return kErrParam;
    uint32_t pixels[256];
    PixelValues(g->remapTable, pm.pixelSize, pixels);
    GIFOutputState out;
    out.current = out.frameOrigin = origin;
    out.width = static_cast<uint16_t>(width);
    out.height = static_cast<uint16_t>(height);
    out.shownWidth = static_cast<uint16_t>(shown ? shownWidth : 0);
    out.shownHeight = static_cast<uint16_t>(shown ? shownHeight : 0);
    out.rowBytes = c.rowBytes;
    out.pixelsLeftInRow = width;
    out.lookAhead = 2 * width;
    out.interlaced = (flags & 0x40) != 0;
    GIFDecodeTarget target;
    target.pixelSize = pm.pixelSize;
    target.pixels = pixels;
    target.transparentIndex = transparentIndex;
    if (width > 0 && height > 0) {
        if (VYStatus err = DecodeGIFImage(g, spool, &rp, &out, target)) return err;
    } else {
        uint8_t minimumCodeSize = 0;
        if (VYStatus err = SpoolerReadByte(spool, &rp, &minimumCodeSize)) return err;
    }
    // The rest of the image's data, and whether another image of the same frame follows it.
    if (VYStatus err = SpoolerEndSubBlocks(spool, &rp)) return err;
    if (SpoolerMayHoldMore(*spool)) {
        uint8_t after = 0;
        if (VYStatus err = SpoolerReadByte(spool, &rp, &after)) return err;
        if (after == '!' || after == ',') *next = after;
    }
    if (disposal == 2 && shown) {
        g->clearBeforeNext = 1;
        g->clearLeft = left;
        g->clearTop = top;
        g->clearWidth = shownWidth;
        g->clearHeight = shownHeight;
    }
    // 16. The mask of the pixels drawn by the frames that stay; an image another of the same frame follows
    // stays under it. The opaque images of a frame of several write no mask bits: theirs are the image's.
    if (hostMask && !transparent && (laterImage || *next != 0))
        MarkMask(*hostMask, left, top, shownWidth, shownHeight);
    if (bandMask) {
        const bool kept = keeping || *next != 0;
        if (!g->keptMask.base && kept) {
            if (VYStatus err = NewBits(&g->keptMask, c.bufferBounds, 1)) return err;
        }
        if (g->keptMask.base) {
            PixMap host = *bandMask;
            host.pixelFormat = k1MonochromePixelFormat;
            if (!host.pmTable) host.pmTable = g->maskTable;
            const PixMap keptMap =
                MaskPixMap(g->keptMask.base, g->keptMask.rowBytes, g->keptMask.bounds, g->maskTable);
            if (headerless) OrMask(keptMap, host);
            if (kept) {
                OrMask(host, keptMap);
            } else if (!headerless) {
                std::memset(
                    g->keptMask.base, 0,
                    static_cast<size_t>(g->keptMask.rowBytes) *
                        std::max<int32_t>(int32_t{g->keptMask.bounds.bottom} - g->keptMask.bounds.top, 1));
            }
        }
    }
    return kErrNone;
}

// Steps 2 to 16 of a band: everything between the progress procedure's open and the completion call.
// *complete is false for the failures after which no completion is reported.
VYStatus DrawFrame(GIFDecompressorGlobals* g, CodecDecompressParams* p, GIFSpooler* spool, FrameFacts* facts,
                   bool* complete) {
    *complete = false;
    const PixMap& pm = p->dstPixMap;
    // 2. The destination.
    Canvas c;
    c.pm = &pm;
    c.rowBytes = VYGetPixMapPtrRowBytes(&pm);
    c.bpp = BytesPerPixel(pm.pixelSize);
    const int32_t dx = p->dstRect.left - pm.bounds.left, dy = p->dstRect.top - pm.bounds.top;
    const int32_t destWidth = pm.bounds.right - pm.bounds.left, destHeight = pm.bounds.bottom - pm.bounds.top;
    c.first = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(dy) * c.rowBytes +
              static_cast<ptrdiff_t>(dx) * c.bpp;
    c.roomWidth = destWidth - dx;
    c.roomHeight = destHeight - dy;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    // The screen's sides are unsigned (up to 65535 pixels).
    c.screenWidth = std::clamp<int32_t>(static_cast<uint16_t>(fields.width), 0, std::max(c.roomWidth, 0));
    c.screenHeight = std::clamp<int32_t>(static_cast<uint16_t>(fields.height), 0, std::max(c.roomHeight, 0));
    c.bufferBounds = VYImageDescriptionBounds(fields);
    // 3. The colour table, once; the remap table when the host says the colours or the destination changed.
    if (!g->colorTable) {
        if (VYStatus err = GetImageDescriptionCTable(p->imageDescription, &g->colorTable)) return err;
    }
    if ((p->conditionFlags & kRebuildConditions) || !g->remapTable) {
        if (VYStatus err = BuildRemap(g, g->colorTable, pm)) return err;
        g->remapFromLocalTable = 0;
    }
    *complete = true;
    // 4. The host's mask.
    g->hostMask = nullptr;
    g->mask = GIFMaskCursor{};
    if ((p->conditionFlags & kConditionMaskBits) && p->maskBits && p->maskBits->baseAddr) {
        g->hostMask = p->maskBits;
        g->mask.rowStart = g->mask.pointer = p->maskBits->baseAddr;
        g->mask.rowBytes = p->maskBits->rowBytes;
        g->mask.startBit = g->mask.currentBit = 0x8000;
    }
    // 5. Buffers of another size go.
    if (g->keptMask.base && !SameSize(g->keptMask, c.bufferBounds)) FreeBits(&g->keptMask);
    if (g->saveMask.base && !SameSize(g->saveMask, c.bufferBounds)) FreeBits(&g->saveMask);
    if (g->saveBuffer.base &&
        (!SameSize(g->saveBuffer, c.bufferBounds) || g->saveBuffer.pixelSize != pm.pixelSize))
        FreeBits(&g->saveBuffer);
    // 6. The spool.
    spool->buffer = static_cast<uint8_t*>(std::calloc(kGIFSpoolSize + 4, 1));
    if (!spool->buffer) return kErrMemFull;
    spool->size = kGIFSpoolSize;
    spool->source = p->data;
    spool->sourceLeft = p->bufferSize > 0 ? p->bufferSize : std::max<int32_t>(fields.dataSize, 0);
    spool->sized = spool->sourceLeft > 0;
    spool->dataProc = p->dataProcRecord.dataProc;
    spool->dataRefCon = p->dataProcRecord.dataRefCon;
    spool->instance = g;
    uint8_t* rp = spool->buffer;
    // 7. The header, or the first introducer of a frame without one.
    uint8_t introducer = 0;
    if (VYStatus err = SpoolerReadByte(spool, &rp, &introducer)) return err;
    facts->headerless = introducer == ',' || introducer == '!';
    uint8_t screenFlags = 0;
    if (!facts->headerless) {
        const uint8_t* rest = nullptr;
        if (VYStatus err = ReadBytes(spool, &rp, 5, &rest)) return err;
        const bool gif = introducer == 'G' && rest[0] == 'I' && rest[1] == 'F' && rest[2] == '8' &&
                         (rest[3] == '7' || rest[3] == '9') && rest[4] == 'a';
        if (!gif) return kErrCodecBadData;
        const uint8_t* screen = nullptr;
        if (VYStatus err = ReadBytes(spool, &rp, 7, &screen)) return err;
        screenFlags = screen[4];
        if (screenFlags & 0x80) {
            const uint8_t* global = nullptr;  // the description's colour table holds these colours
            if (VYStatus err = ReadBytes(spool, &rp, 3 * (2 << (screenFlags & 7)), &global)) return err;
        }
        if (VYStatus err = SpoolerReadByte(spool, &rp, &introducer)) return err;
        if (introducer != '!' && introducer != ',') return kErrCodecBadData;
    }
    // 8-16. The images of the frame, one after another onto the screen: the images after the first are
    // drawn as frames without a header are.
    for (bool first = true; introducer != 0; first = false) {
        uint8_t next = 0;
        if (VYStatus err =
                DrawImage(g, p, spool, &rp, c, introducer, facts->headerless || !first, !first, facts, &next))
            return err;
        introducer = next;
    }
    return kErrNone;
}

}  // namespace

VYStatus GIF_CDOpen(GIFDecompressorGlobals*, ComponentInstance self) {
    GIFDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->maskTable = GetCTable(1);
    return g->maskTable ? kErrNone : kErrMemFull;
}

VYStatus GIF_CDClose(GIFDecompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeRemapTable(g->remapTable);
    if (g->colorTable) DisposeCTable(g->colorTable);
    FreeBits(&g->keptMask);
    FreeBits(&g->saveBuffer);
    FreeBits(&g->saveMask);
    if (g->remapDevice) DisposeGDevice(g->remapDevice);
    if (g->maskTable) DisposeCTable(g->maskTable);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus GIF_CDVersion(GIFDecompressorGlobals*) {
    return static_cast<VYStatus>(kGIFCodecVersion);
}

VYStatus GIF_CDGetCodecInfo(GIFDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kGIFDecompressorInfoID, info);
}

VYStatus GIF_CDBusy(GIFDecompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus GIF_CDGetCompressedImageSize(GIFDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                      ICMDataProcRecord*, int32_t* dataSize) {
    return dataSize ? kErrCodecUnimplemented : kErrParam;
}

VYStatus GIF_CDGetSimilarity(GIFDecompressorGlobals*, PixMapHandle, const Rect*, ImageDescriptionHandle, Ptr,
                             Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus GIF_CDTrimImage(GIFDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*,
                         Ptr, int32_t, ICMFlushProcRecord*, Rect*, ICMProgressProcRecord*) {
    return kErrCodecUnimplemented;
}

VYStatus GIF_CDPreDecompress(GIFDecompressorGlobals*, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    CodecCapabilities* caps = p->capabilities;
    const int16_t size = p->dstPixMap.pixelSize;
    caps->wantedPixelSize = size == 8 || size == 16 || size == 32 ? size : 8;
    caps->flags = kCodecRequiresMaskBits | kCodecCanMakeMask | kCodecCanDither | kCodecCanRemap;
    caps->extendWidth = caps->extendHeight = 0;
    // One band: the image's height, or for a screen taller than a band count holds, any height (the whole).
    const int32_t height = static_cast<uint16_t>(fields.height);
    caps->bandMin = caps->bandInc = static_cast<int16_t>(height <= 32767 ? height : 0);
    return kErrNone;
}

VYStatus GIF_CDBandDecompress(GIFDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    // 1. The progress procedure, opened now and closed on every way out.
    g->progressProc = p->progressProcRecord.progressProc;
    g->progressRefCon = p->progressProcRecord.progressRefCon;
    if (g->progressProc) g->progressProc(0, 0, g->progressRefCon);
    const Ptr dataAtEntry = p->data;
    GIFSpooler spool;
    FrameFacts facts;
    bool complete = false;
    const VYStatus err = DrawFrame(g, p, &spool, &facts, &complete);
    // 17.
    std::free(spool.buffer);
    g->hostMask = nullptr;
    g->savePerPixel = 0;
    if (complete) {
        ICMDecompressComplete(p->sequenceID, err, 3, &p->completionProcRecord);
        p->data = dataAtEntry;
        if (facts.transparent && !(p->callerFlags & kCallerFlagNewColorTable) &&
            (p->conditionFlags & kConditionMaskBits)) {
            p->conditionFlags |= kConditionCodecChangedMask;
        }
    }
    if (g->progressProc) g->progressProc(2, 0, g->progressRefCon);
    return err;
}
