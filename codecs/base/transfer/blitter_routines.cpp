// The blitter's routines: the standard calls, preparation and band decompression.
#include "codecs/base/transfer/blitter_routines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/base/transfer/blitter.h"
#include "codecs/base/transfer/blitter_copy.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

// The instance record, fields in their documented order.
struct BlitGlobals {
    ComponentInstance self;
    // These point into the caller's list and are used again for each frame while the seed stays
    // the same, so the entries must stay in place until it changes.
    CDSequenceDataSourcePtr maskSource;  // the source-data entries last found ('mask', 'back'), or null
    CDSequenceDataSourcePtr backSource;
    uint16_t sourceDataSeed;  // seed of the source-data list when last scanned
    Rect sourceRect;          // 0, 0, image height, image width
    // Points at the 'back' source's own data; it is not owned and not freed here.
    Ptr backgroundData;
    int32_t backgroundRowBytes;
    int16_t maskBlockSize;
    int16_t maskBlockRowCount;
    // Owned by the instance: freed on close, or when a band finds that the destination no longer
    // needs it.
    RemapTableHandle remapTable;  // for 8-bit sources drawn into deeper destinations
    RGBColor paintColor;          // the paint cache
    // Set when something other than the colour may have changed the pattern: a new preparation or
    // a new alpha.
    uint8_t paintRecompute;
    uint32_t fillPattern;
    OSType sourcePixelFormat;
    int32_t sourcePixelSize;
    // Unlike the mask and the background, the alpha settings are not reset by a new scan.
    int32_t alphaMode;
    uint32_t alphaValue;
};

namespace {

constexpr OSType kRaw = FourCC("raw ");
// Any one of these conditions makes a band call rebuild or drop the remap table.
constexpr int32_t kConditionsForRemap = kCodecConditionFirstBand | kCodecConditionNewDepth |
                                        kCodecConditionNewColorTable | kCodecConditionNewDestination;
constexpr int32_t kMinimumBlockSize = 16;
constexpr int32_t kPaintDataSize = 6;  // a frame of this size is a colour: three 16-bit components

// These are the values an 'alfc' description carries. Any other value lands in the default
// branches, which leave the alpha as it is.
enum AlphaMode : int32_t { kSetAlpha = 0, kMergeAlpha = 1, kCopyAlpha = 2, kOpaqueAlpha = 3 };

OSType FormatOf(const PixMap& pm) {
    // A pixel map without a format code is named by its depth, which is why plain 8, 16 and 32
    // appear among the format codes below.
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

bool IsIndexedSource(OSType s) {
    return s == 8 || s == 40;
}

// A native 32-bit value at an offset of a handle's data, when the handle holds it.
bool HandleWord(Handle h, size_t offset, uint32_t* out) {
    if (h == nullptr || !IsValidHandle(h) || *h == nullptr) return false;
    // The offset is checked against the real size, so a short description gives false and leaves
    // *out untouched.
    if (static_cast<size_t>(GetHandleSize(h)) < offset + sizeof(uint32_t)) return false;
    std::memcpy(out, *h + offset, sizeof(uint32_t));
    return true;
}

uint32_t Swap16Pair(uint32_t c) {  // the two low bytes exchanged
    // 0x1234 becomes 0x3412; anything above the low 16 bits is dropped.
    return ((c & 0xFF) << 8) | ((c >> 8) & 0xFF);
}

uint32_t Repeat16(uint32_t half) {
    // 0x3412 becomes 0x34123412, so both 16-bit pixels in a fill word are alike.
    return (half << 16) | (half & 0xFFFF);
}

}  // namespace

// --- The standard calls -------------------------------------------------------------------------------

VYStatus Blit_CDOpen(BlitGlobals*, ComponentInstance self) {
    BlitGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // Until an 'alfc' source arrives, 32-bit copies and paints come out opaque.
    g->alphaMode = kOpaqueAlpha;
    g->alphaValue = 0xFF000000u;
    return kErrNone;
}

VYStatus Blit_CDClose(BlitGlobals* g, ComponentInstance self) {
    // An instance whose open failed may have no globals, and then there is nothing to free.
    if (g == nullptr) return kErrNone;
    // Must come before the globals go, as they hold the only reference to the table.
    if (g->remapTable != nullptr) DisposeRemapTable(g->remapTable);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Blit_CDVersion(BlitGlobals*) {
    return static_cast<VYStatus>(kBlitterCodecVersion);
}

VYStatus Blit_CDGetCodecInfo(BlitGlobals*, CodecInfo*) {
    return kErrNone;
}

VYStatus Blit_CDBusy(BlitGlobals*, ImageSequence) {
    return kErrNone;
}

VYStatus Blit_CDGetCompressedImageSize(BlitGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                              ICMDataProcRecord*, int32_t*) {
    return kErrCodecUnimplemented;
}

VYStatus Blit_CDGetSimilarity(BlitGlobals*, PixMapHandle, const Rect*, ImageDescriptionHandle, Ptr,
                                     Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus Blit_CDTrimImage(BlitGlobals*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, Ptr,
                                 int32_t, ICMFlushProcRecord*, Rect*, ICMProgressProcRecord*) {
    return kErrCodecUnimplemented;
}

// --- Preparation --------------------------------------------------------------------------------------

VYStatus Blit_CDPreDecompress(BlitGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    const OSType f = FormatOf(p->dstPixMap);
    // The source format is the 'pxfm' extension's first word, or its second after 'raw '.
    Handle pxfm = nullptr;
    if (VYStatus err = GetImageDescriptionExtension(p->imageDescription, &pxfm, FourCC("pxfm"), 1)) return err;
    const size_t size = static_cast<size_t>(GetHandleSize(pxfm));
    // The words are big-endian. The handle is read only when it is long enough; a lone 'raw ' with
    // no second word leaves s at 0, and then wantedPixelSize is not changed.
    OSType s = size >= 4 ? LoadBE32(*pxfm) : 0;
    if (s == kRaw) s = size >= 8 ? LoadBE32(*pxfm + 4) : 0;
    // Released before the size test, so the error return does not leak it.
    DisposeHandle(pxfm);
    if (size < 4) return kErrParam;  // too short to name a format
    g->sourcePixelFormat = s;
    g->sourcePixelSize = VYGetPixelSize(s);

    CodecCapabilities& caps = *p->capabilities;
    if (s == FourCC("ABGR") || s == FourCC("BGRA") || s == FourCC("RGBA") || s == 32) {
        caps.wantedPixelSize = static_cast<int16_t>(f == FourCC("24BG") || f == 24 ? f : s);
    } else if (s == FourCC("L555") || s == FourCC("L565") || s == 16) {
        caps.wantedPixelSize = static_cast<int16_t>(s);
    } else if (s == 8) {
        // An 8-bit source can be drawn directly at depth 8 or through the remap copiers at 16 and
        // 32; for any other destination, 8 is asked for.
        caps.wantedPixelSize = static_cast<int16_t>(f == 8 || f == 16 || f == 32 ? f : 8);
    } else if (s != 0) {
        caps.wantedPixelSize = static_cast<int16_t>(s);
    }

    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    // Blit_CDBandDecompress takes the image size from here, not from its parameters, so
    // preparation has to come first.
    g->sourceRect = Rect{0, 0, fields.height, fields.width};
    // No extra room is asked for, because the walk trims the last block of each row and the last
    // block row to the image's edge.
    caps.extendWidth = 0;
    caps.extendHeight = 0;
    // One band is the whole image: the band call walks all rows from the top each time.
    caps.bandMin = fields.height;
    caps.bandInc = fields.height;
    if (p->dstPixMap.pixelSize > 8 && IsIndexedSource(s)) {
        caps.flags = kCodecCanRemap | kCodecCanDither;
    } else {
        caps.flags |= kCodecCanDither;
    }
    // The paint cache compares only colours, while the pattern also depends on the destination
    // format, which may differ after a new preparation.
    g->paintRecompute = 1;
    return kErrNone;
}

// --- One frame ----------------------------------------------------------------------------------------

namespace {

// Walks the source-data list for the sources this codec reads.
void ScanSources(BlitGlobals* g, const CodecDecompressParams* p, int32_t width, int32_t height,
                 int32_t dstBytesPerPixel) {
    // Cleared first, so a source that has left the list is no longer used. The alpha mode and
    // value keep their last setting.
    g->maskSource = nullptr;
    g->backSource = nullptr;
    g->backgroundData = nullptr;
    g->backgroundRowBytes = 0;
    int checked = 0;
    // The limit ends the walk even if the list loops back on itself. When two usable entries share
    // a type, the later one wins.
    for (CDSequenceDataSourcePtr s = p->sourceData; s != nullptr && checked < 4096; s = s->next, ++checked) {
        if (s->sourceType == FourCC("mask")) {
            uint32_t blockSize = 0, blockRows = 0;
            // A description that is too short skips this entry and keeps any mask accepted earlier
            // in the list.
            if (!HandleWord(s->dataDescription, 0, &blockSize) ||
                !HandleWord(s->dataDescription, 4, &blockRows))
                continue;
            const int32_t b = static_cast<int32_t>(blockSize & 0xFFFF);
            // A block size of 0 would divide by zero below; one under 16 is not a multiple of it.
            if (b < kMinimumBlockSize || b % kMinimumBlockSize != 0 || s->dataPtr == nullptr ||
                s->dataSize < 4)
                continue;
            g->maskSource = s;
            // The field is 16 bits signed; 0x7FF0 is the largest multiple of 16 it can hold, so a
            // size of 0xFFF0 is stored as 0x7FF0.
            g->maskBlockSize = static_cast<int16_t>(std::min<int32_t>(b, 0x7FF0));
            // The comparison is unsigned, so a count with its top bit set is capped and does not
            // turn negative.
            g->maskBlockRowCount = static_cast<int16_t>(std::min<uint32_t>(blockRows, 0x7FFF));
        } else if (s->sourceType == FourCC("back")) {
            ImageDescriptionFields d{};
            if (s->dataPtr == nullptr || GetImageDescriptionFields(s->dataDescription, &d) != kErrNone) continue;
            // The background must match the destination's depth and the image's size, because the
            // matte copier uses the same row and column for all three buffers.
            if (d.cType != kRaw || d.depth != p->dstPixMap.pixelSize || d.width != width ||
                d.height != height)
                continue;
            // The caller has already ruled out a height of 0. For 320 x 240 at 16 bits, 153600
            // bytes give rows of 640, and 640 / 2 = 320 pixels is just enough.
            const int32_t rowBytes = d.dataSize / height;
            // A background shorter than the image's rows, or than the data it came with, is not read.
            if (rowBytes / dstBytesPerPixel < width) continue;
            if (s->dataSize > 0 && rowBytes > s->dataSize / height) continue;
            g->backSource = s;
            g->backgroundData = static_cast<Ptr>(s->dataPtr);
            g->backgroundRowBytes = rowBytes;
        } else if (s->sourceType == FourCC("alfc")) {
            // Only the description matters for this source; its data pointer is not looked at.
            uint32_t mode = 0, value = 0;
            if (!HandleWord(s->dataDescription, 0, &mode) || !HandleWord(s->dataDescription, 4, &value))
                continue;
            // The cached paint pattern of 32-bit destinations holds the alpha: a new alpha makes it stale.
            if (static_cast<int32_t>(mode) != g->alphaMode || value != g->alphaValue) g->paintRecompute = 1;
            g->alphaMode = static_cast<int32_t>(mode);
            g->alphaValue = value;
        }
    }
    // Remembered so that later frames with the same seed skip the scan.
    g->sourceDataSeed = p->majorSourceChangeSeed;
}

// Builds the fill word that PaintNToNBitMask stores most significant byte first, so the top byte
// here is the first byte in memory.
uint32_t PaintPattern(const BlitGlobals* g, OSType f, const RGBColor& colour) {
    const uint32_t c = static_cast<uint32_t>(Color2Index(&colour));
    switch (f) {
        case FourCC("ABGR"):
            // Exchanges the bytes at bits 16 and 0: 0xFF102030 becomes 0xFF302010.
            return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
        case 16:
            return Repeat16(c);
        case 32:
            // Follows the same alpha modes as the 32-bit copies, so painted and copied blocks of
            // one image get matching alpha.
            switch (g->alphaMode) {
                case kSetAlpha:
                    return (c & 0x00FFFFFFu) | g->alphaValue;
                case kMergeAlpha:
                    return c | g->alphaValue;
                case kOpaqueAlpha:
                    return c | 0xFF000000u;
                default:
                    return c;
            }
        case 8:
            // The multiplication puts the index in all four bytes: 0x5A becomes 0x5A5A5A5A.
            return (c & 0xFF) * 0x01010101u;
        case FourCC("L555"):
            // The pixel's low byte comes first in memory: 0x7C1F is swapped to 0x1F7C and then
            // repeated.
            return Repeat16(Swap16Pair(c));
        case FourCC("BGRA"):
            // Reverses all four bytes: 0xFF102030 becomes 0x302010FF.
            return ((c & 0xFF) << 24) | ((c & 0xFF00) << 8) | ((c >> 8) & 0xFF00) | (c >> 24);
        case FourCC("L565"): {
            // Takes the top 5, 6 and 5 bits straight from the 16-bit components, not from c. Red
            // 0xFFFF, green 0x8000, blue 0 give 0xFC00, which is stored as 0x00FC00FC.
            const uint32_t v = (colour.red & 0xF800u) | ((colour.green >> 5) & 0x7E0u) | (colour.blue >> 11);
            return Repeat16(Swap16Pair(v));
        }
        case FourCC("RGBA"):
            // Rotates the alpha from the top to the bottom: 0xFF102030 becomes 0x102030FF.
            return (c << 8) | (c >> 24);
        default:
            return c;
    }
}

}  // namespace

VYStatus Blit_CDBandDecompress(BlitGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    const int32_t width = g->sourceRect.right, height = g->sourceRect.bottom;
    const PixMap& pm = p->dstPixMap;
    const int32_t dstBytesPerPixel = pm.pixelSize / 8;
    const OSType f = FormatOf(pm);
    // Must come before the scan, which divides by both the height and the bytes per pixel. Depths
    // under 8 bits give 0 here and are left undrawn, with success returned.
    if (width <= 0 || height <= 0 || pm.baseAddr == nullptr || dstBytesPerPixel < 1 || dstBytesPerPixel > 4)
        return kErrNone;

    // The list is walked only when its seed has changed; otherwise the pointers from the last scan
    // are used.
    if (p->majorSourceChangeSeed != g->sourceDataSeed) ScanSources(g, p, width, height, dstBytesPerPixel);

    const OSType s = g->sourcePixelFormat;
    if (p->conditionFlags & kConditionsForRemap) {
        if (pm.pixelSize > 8 && IsIndexedSource(s)) {
            CTabHandle table = nullptr;
            if (VYStatus err = GetImageDescriptionCTable(p->imageDescription, &table)) return err;
            const VYStatus err = UpdateRemapTable(table, nullptr, &g->remapTable, 0, nullptr);
            // Freed before err is tested, so both outcomes release the colour table.
            DisposeCTable(table);
            if (err != kErrNone) return err;
        } else if (g->remapTable != nullptr) {
            DisposeRemapTable(g->remapTable);
            // Cleared so that closing the instance does not dispose of the table a second time.
            g->remapTable = nullptr;
        }
    }

    // Geometry. The image goes at the destination rectangle's top-left; an image that does not fit the
    // destination pixel map from there is not drawn.
    const int32_t dstRowBytes = VYGetPixMapPtrRowBytes(&pm);
    // The destination rectangle uses the pixel map's own coordinates, so its origin is taken off:
    // top 20 with bounds starting at 5 means row 15.
    const int32_t dv = int32_t{p->dstRect.top} - pm.bounds.top,
                  dh = int32_t{p->dstRect.left} - pm.bounds.left;
    // All or nothing: the image is not clipped, so every later write relies on this test. The
    // product is taken in 64 bits to avoid overflow.
    if (dv < 0 || dh < 0 || dv + height > int32_t{pm.bounds.bottom} - pm.bounds.top ||
        dh + width > int32_t{pm.bounds.right} - pm.bounds.left || dstRowBytes <= 0 ||
        static_cast<int64_t>(dh + width) * dstBytesPerPixel > dstRowBytes)
        return kErrNone;
    uint8_t* dst = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(dstRowBytes) * dv +
                   static_cast<ptrdiff_t>(dh) * dstBytesPerPixel;

    // The mask, or (for the copies without one) a mask of one block per row with every block marked.
    const bool masked = g->maskSource != nullptr;
    // Without a mask the width is rounded up to a multiple of 16, so one block spans the row:
    // width 100 gives b = 112 and a padding of 12.
    int32_t b = masked ? g->maskBlockSize : std::max<int32_t>(kMinimumBlockSize, (width + 15) / 16 * 16);
    // Rounded up to cover a partial last row: height 250 with b = 112 gives 3 block rows, the last
    // one 26 rows high.
    const int32_t blockRows = (height + b - 1) / b;
    int32_t words = blockRows;
    static const uint32_t kAllMarked = 0x80000000u;
    const uint32_t* maskWords = &kAllMarked;
    if (masked) {
        // The smallest of what the description claims, what the image needs and what the data
        // holds, so no word past the data is read and no row below the image is touched.
        words = std::min<int32_t>({g->maskBlockRowCount, blockRows, g->maskSource->dataSize / 4});
        maskWords = static_cast<const uint32_t*>(g->maskSource->dataPtr);
    }
    std::vector<uint32_t> allMarked;
    // A single block row uses the static word and saves the allocation. The vector lives at
    // function level because the walk points into it until the copy is done.
    if (!masked && words > 1) {
        allMarked.assign(static_cast<size_t>(words), kAllMarked);
        maskWords = allMarked.data();
    }
    blit::MaskWalk walk{};
    walk.masks = maskWords;
    walk.maskCount = std::max<int32_t>(words, 0);
    walk.blockHeight = b;
    // For height 40 and b = 16 there are 3 block rows. With 3 words the last walked row has 8
    // lines; with 2 words it is a full one of 16.
    walk.lastBlockRowHeight = words == blockRows ? (height % b == 0 ? b : height % b) : b;
    walk.blocksPerRow = (width + b - 1) / b;
    const int32_t paddingPixels = width % b != 0 ? b - width % b : 0;
    // Either this or inPixels must run before a copier, since a zero block width draws nothing.
    // For width 100, b = 16 and 4 bytes per pixel, it sets 64 and 48.
    auto inBytes = [&](int32_t bytesPerPixel) {
        walk.blockWidth = b * bytesPerPixel;
        walk.lastBlockPadding = paddingPixels * bytesPerPixel;
    };
    auto inPixels = [&]() {
        walk.blockWidth = b;
        walk.lastBlockPadding = paddingPixels;
    };

    // Paint: the data is a colour.
    if (p->bufferSize == kPaintDataSize) {
        if (p->data == nullptr) return kErrNone;
        RGBColor colour;
        // The three components are taken in native byte order; memcpy makes no demand on the
        // data's alignment.
        std::memcpy(&colour, p->data, sizeof colour);
        // The pattern also depends on the alpha and the format; paintRecompute stands for changes
        // in those.
        if (g->paintRecompute || colour.red != g->paintColor.red || colour.green != g->paintColor.green ||
            colour.blue != g->paintColor.blue) {
            g->fillPattern = PaintPattern(g, f, colour);
            g->paintColor = colour;
            g->paintRecompute = 0;
        }
        // Painting needs a mask to say where. Without one the pattern is still cached, but nothing
        // is drawn.
        if (!masked) return kErrNone;
        inBytes(dstBytesPerPixel);
        blit::PaintNToNBitMask(dst, dstRowBytes, g->fillPattern, walk);
        return kErrNone;
    }

    // Copies: rows of the source shorter than the image's are not read.
    const int32_t srcBytesPerPixel = std::max<int32_t>(g->sourcePixelSize / 8, 1);
    // The row length follows from the frame's size: 307200 bytes over 240 rows is 1280, which
    // holds 320 pixels of 4 bytes. A remainder is ignored.
    const int32_t srcRowBytes = p->bufferSize / height;
    if (p->data == nullptr || g->sourcePixelSize <= 0 || srcRowBytes / srcBytesPerPixel < width) return kErrNone;
    const auto* src = reinterpret_cast<const uint8_t*>(p->data);

    if (pm.pixelSize == 8) {
        inBytes(1);
        if (g->backSource == nullptr) {
            blit::CopyRectsNToNBitMask(dst, dstRowBytes, src, srcRowBytes, walk);
        } else if (masked) {
            blit::CopyRects8To8MatteBitMask(dst, dstRowBytes, src, srcRowBytes,
                                            reinterpret_cast<const uint8_t*>(g->backgroundData),
                                            g->backgroundRowBytes, walk);
        }
        return kErrNone;
    }

    if (IsIndexedSource(s)) {
        // Through the remap table, to 16- and 32-bit destinations only.
        if (g->remapTable == nullptr ||
            static_cast<size_t>(GetHandleSize(g->remapTable)) < kRemapTableHeaderSize + 256 * 4)
            return kErrNone;
        // Taken only after the size test has shown that all 256 entries are present, because the
        // copiers do not check their indices.
        const auto* remap = reinterpret_cast<const uint8_t*>(*g->remapTable) + kRemapTableHeaderSize;
        inPixels();
        if (pm.pixelSize == 16) {
            blit::CopyRects8To16BitMask(dst, dstRowBytes, src, srcRowBytes, walk, remap);
        } else if (pm.pixelSize == 32) {
            blit::CopyRects8To32BitMask(dst, dstRowBytes, src, srcRowBytes, walk, remap);
        }
        return kErrNone;
    }

    // Both the format and the byte width must agree, because one byte offset is used on both
    // sides.
    if (f == s && srcBytesPerPixel == dstBytesPerPixel) {
        inBytes(dstBytesPerPixel);
        // Alpha control applies to format 32 alone; other formats are copied byte for byte, alpha
        // included.
        if (f != 32) {
            blit::CopyRectsNToNBitMask(dst, dstRowBytes, src, srcRowBytes, walk);
            return kErrNone;
        }
        switch (g->alphaMode) {
            case kSetAlpha:
                blit::CopyRectsNTo32ARGBBitMaskSetAlpha(g->alphaValue, dst, dstRowBytes, src, srcRowBytes,
                                                        walk);
                break;
            case kMergeAlpha:
                blit::CopyRectsNTo32ARGBBitMaskMergeAlpha(g->alphaValue, dst, dstRowBytes, src, srcRowBytes,
                                                          walk);
                break;
            case kOpaqueAlpha:
                blit::CopyRectsNTo32ARGBBitMask(dst, dstRowBytes, src, srcRowBytes, walk);
                break;
            // Takes in kCopyAlpha and any mode value the codec does not know.
            default:
                blit::CopyRectsNTo32ARGBBitMaskIgnoreAlpha(dst, dstRowBytes, src, srcRowBytes, walk);
                break;
        }
        return kErrNone;
    }

    // Asks for the explicit format code, so a 24-bit map without one does not match. Any other mix
    // of formats leaves the destination untouched and still returns success.
    if (s == FourCC("BGRA") && pm.pixelFormat == FourCC("24BG")) {
        // Source and destination pixels differ in size here, so the walk counts pixels and the
        // copier scales each side.
        inPixels();
        blit::CopyRects32BGRATo24BGRBitMask(dst, dstRowBytes, src, srcRowBytes, walk);
    }
    return kErrNone;
}
