/*
 * Sets up the drawing of one PNG image and leaves the decoding itself to PNGReadChunks.
 * PNG_DPreDecompress settles with the host which pixel sizes or types are wanted and stores the
 * gamma switch in the instance's flags; PNG_DBandDecompress relies on that switch, so it has to
 * come second for each image. The instance record from PNG_DOpen carries the state between calls,
 * including two handles that are kept from image to image until PNG_DClose disposes of them. The
 * queries for compressed size, similarity and trimming answer with an error.
 */
#include "codecs/image/png/png_decompress_routines.h"

#include <cstdlib>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/png/png_decompressor.h"
#include "codecs/image/png/png_description.h"
#include "codecs/image/png/png_format.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// One extension's data when the description has it and it holds at least `size` bytes.
bool ReadExtension(ImageDescriptionHandle desc, OSType type, size_t size, uint8_t* out) {
    // The handle received has to be disposed of here, also when its data is too short.
    Handle h = nullptr;
    if (GetImageDescriptionExtension(desc, &h, type, 1) != kErrNone || !h) return false;
    // Longer data is accepted and only its first `size` bytes are copied. On failure `out` is left
    // untouched, so callers set their own default first.
    const bool ok = GetHandleSize(h) >= static_cast<Size>(size);
    if (ok) std::memcpy(out, *h, size);
    DisposeHandle(h);
    return ok;
}

// PNG_DBandDecompress sends message 0 at the start and 2 at the end. The procedure's answer is
// dropped, so it cannot stop the drawing from here.
void Progress(const ICMProgressProcRecord& r, int16_t message) {
    if (r.progressProc) r.progressProc(message, 0, r.progressRefCon);
}

}  // namespace

// The record does not exist yet when this runs, which is why the first parameter is unused. `self`
// is kept because later calls such as PNG_DGetCodecInfo need the instance.
VYStatus PNG_DOpen(PNGDecompressorGlobals*, ComponentInstance self) {
    PNGDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

// A null record, as after an open that failed, counts as closed. The record goes last because it
// holds the pointers to everything released before it.
VYStatus PNG_DClose(PNGDecompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->zlib) CloseComponent(g->zlib);
    std::free(g->work);
    if (g->wantedTypes) DisposeHandle(g->wantedTypes);
    if (g->gamma16) DisposeHandle(g->gamma16);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The status carries the version number itself, not an error code.
VYStatus PNG_DVersion(PNGDecompressorGlobals*) {
    return static_cast<VYStatus>(kPNGCodecVersion);
}

VYStatus PNG_DGetCodecInfo(PNGDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kPNGCodecInfoID, info);
}

VYStatus PNG_DBusy(PNGDecompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus PNG_DGetCompressedImageSize(PNGDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                     ICMDataProcRecord*, int32_t* dataSize) {
    return dataSize ? kErrCodecUnimplemented : kErrParam;
}

VYStatus PNG_DGetSimilarity(PNGDecompressorGlobals*, PixMapHandle, const Rect*, ImageDescriptionHandle, Ptr,
                            Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus PNG_DTrimImage(PNGDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*,
                        Ptr, int32_t, ICMFlushProcRecord*, Rect*, ICMProgressProcRecord*) {
    return kErrCodecUnimplemented;
}

namespace {

// Whether the file in memory has a gAMA chunk before its image data that calls for a correction.
bool FileAsksGamma(const CodecDecompressParams* p) {
    if (p->data == nullptr || p->bufferSize < 8) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(p->data);
    const size_t size = static_cast<size_t>(p->bufferSize);
    if (std::memcmp(b, kPNGSignature, 8) != 0) return false;
    // A chunk is 12 bytes (length, type, checksum) plus its data. `pos` never passes `size`, so
    // the unsigned subtraction cannot wrap.
    for (size_t pos = 8; size - pos >= 12;) {
        const uint32_t length = LoadBE32(b + pos), type = LoadBE32(b + pos + 4);
        // Comparing with what is left, instead of adding to `pos`, keeps a huge length from
        // overflowing. A chunk that runs past the end stops the search just as IDAT does.
        if (length > size - pos - 12 || type == kPNGChunkIDAT) return false;
        // PNGGammaExponent answers exactly 1.0 (0x00010000) for values close to 1, so those files
        // need no correction and keep their indexed form.
        if (type == kPNGChunkGAMA && length == 4)
            return PNGGammaExponent(LoadBE32(b + pos + 8)) != 0x00010000;
        pos += 12 + size_t{length};
    }
    return false;
}

// Whether the table's first n entries are the colours (to 8 bits a component).
bool TableHolds(CTabHandle table, const RGBColor* colours, int n) {
    // ctSize is the highest index, hence the + 1. A longer table is fine, as its further entries
    // are not compared.
    if (!table || !*table || (*table)->ctSize + 1 < n) return false;
    for (int i = 0; i < n; ++i) {
        const RGBColor& c = (*table)->ctTable[i].rgb;
        // Only the high bytes count: 0x1234 and 0x12FF are taken as equal.
        if (c.red >> 8 != colours[i].red >> 8 || c.green >> 8 != colours[i].green >> 8 ||
            c.blue >> 8 != colours[i].blue >> 8)
            return false;
    }
    return true;
}

}  // namespace

VYStatus PNG_DPreDecompress(PNGDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    CodecCapabilities* caps = p->capabilities;
    caps->flags = 0;
    caps->extendWidth = caps->extendHeight = 0;
    // A first choice only. The gamma test and then the palette test below may replace it, and the
    // colour space branch finally reads the result, so their order matters.
    caps->wantedPixelSize = StillWantedPixelSize(fields.depth, caps->wantedPixelSize);
    // Gamma corrects the colours, which indices (a palette, grey levels of fewer than 8 bits) cannot
    // carry: such images are drawn as ARGB.
    uint8_t off = 0;
    const bool gammaOff = ReadExtension(p->imageDescription, kPNGNoGammaExtension, 1, &off) && off != 0;
    // 34 and 36 are grey of 2 and 4 bits, as PNGDescriptionFromFile numbers them; 8-bit grey is 40
    // and is not caught here.
    if ((fields.depth <= 8 || fields.depth == 34 || fields.depth == 36) && !gammaOff && FileAsksGamma(p))
        caps->wantedPixelSize = 32;
    const int16_t dstSize = p->dstPixMap.pixelSize;
    const CTabHandle table = p->dstPixMap.pmTable;
    // A palette image into an indexed destination: its indices where the destination's colour table holds
    // the colours they stand for (corrected, when a gamma applies, as the description's table is), and
    // ARGB elsewhere, which the host maps onto the destination's colours. Indices copied into another
    // table would be other colours.
    if (fields.depth <= 8 && dstSize >= 1 && dstSize <= 8 && p->data && p->bufferSize > 0) {
        RGBColor colours[256];
        // A count of 0 (no palette image, no PLTE, or a transparency key) leaves the earlier
        // choice standing. Otherwise this one wins: a 4-bit image with gamma goes from 32 back to
        // 4 when the table already holds the corrected colours.
        const int n = PNGIndexColours(reinterpret_cast<const uint8_t*>(p->data),
                                      static_cast<size_t>(p->bufferSize), !gammaOff, colours);
        if (n > 0) caps->wantedPixelSize = TableHolds(table, colours, n) ? fields.depth : 32;
    }
    // An indexed-grey destination whose table is the standard grey ramp of the image's own depth.
    const int16_t imageTable = fields.clutID == -1 ? fields.depth : fields.clutID;
    // The seeds are 32 plus the depth. An 8-bit grey image has depth 40 and clutID -1, so
    // imageTable is 40 and matches an 8-bit destination with seed 40; an 8-bit palette image gives
    // 8 and does not match.
    if ((dstSize == 8 || dstSize == 4 || dstSize == 2) && table && *table) {
        const int32_t seed = dstSize == 8 ? 40 : dstSize == 4 ? 36 : 34;
        if ((*table)->ctSeed == seed && imageTable == seed) caps->flags |= kCodecCanRemap;
    }
    // Bands as high as the image make the host ask for it whole, which PNGReadChunks needs since
    // it runs from the signature to IEND.
    caps->bandMin = caps->bandInc = fields.height;
    uint8_t space[4];
    const bool hasSpace = ReadExtension(p->imageDescription, kPNGColorSpaceExtension, 4, space);
    const OSType value = hasSpace ? LoadBE32(space) : 0;
    if (hasSpace && value != FourCC("rgb ")) {
        // Made once and reused. The instance has to own it, because `p` still points to the list
        // after this call returns.
        if (!g->wantedTypes) {
            g->wantedTypes = NewHandleClear(3 * sizeof(OSType));
            if (!g->wantedTypes) return MemErrorOr(kErrMemFull);
        }
        auto* list = reinterpret_cast<OSType*>(*g->wantedTypes);
        const OSType dst = p->dstPixMap.pixelFormat ? p->dstPixMap.pixelFormat : static_cast<OSType>(dstSize);
        // The list is in order of preference and ends with a zero. With this bit set, the file's
        // own colour space is the sole entry.
        if (p->transferMode & 0x40) {
            list[0] = value;
            list[1] = 0;
            caps->flags = 0;
        } else if (dst == value) {
            // The destination already has the file's colour space, so that comes first and the
            // plain pixel size is the fallback; the other branch reverses the two.
            list[0] = value;
            list[1] = static_cast<OSType>(caps->wantedPixelSize);
            caps->flags &= ~kCodecCanRemap;
        } else {
            list[0] = static_cast<OSType>(caps->wantedPixelSize);
            list[1] = value;
        }
        list[2] = 0;
        p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->wantedTypes);
        // Has to come after the list is filled, since the entries above are taken from this field.
        caps->wantedPixelSize = 0;
    } else {
        p->wantedDestinationPixelTypes = nullptr;
    }
    // The instance serves many images, so the switch is cleared and read afresh for each.
    g->flags = 0;
    uint8_t noGamma = 0;
    if (ReadExtension(p->imageDescription, kPNGNoGammaExtension, 1, &noGamma) && noGamma != 0)
        g->flags |= kPNGFlagNoGamma;
    return kErrNone;
}

VYStatus PNG_DBandDecompress(PNGDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    g->progress = p->progressProcRecord;
    Progress(g->progress, 0);
    VYStatus err = kErrNone;
    const PixMap& pm = p->dstPixMap;
    // Plain depths stay below 256, while a four-character format such as 'b48r' is far above, so
    // the test against 255 tells the two apart. The 16-bit gamma table is set up for the latter
    // only.
    g->dstFormat = pm.pixelFormat ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
    if (!(g->flags & kPNGFlagNoGamma) && g->dstFormat > 255) {
        if (!g->gamma16) {
            g->gamma16 = NewHandle(kPNGGamma16Entries * sizeof(uint16_t));
            if (g->gamma16) {
                (*g->gamma16)[0] = 0x6F;  // not computed
                // Exponent 0 marks the table as not computed. The handle outlives the image, so
                // its contents can be matched to a later image's exponent.
                g->gamma16Exponent = 0;
            }
        }
        if (g->gamma16) {
            // The raw pointer holds only while the handle is locked; the end of this function
            // unlocks it and clears the pointer.
            HLock(g->gamma16);
            g->gamma16Table = reinterpret_cast<uint16_t*>(*g->gamma16);
        }
    }
    // The first destination pixel.
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    // Relative to the pixel map's bounds, not to 0. With dstRect.left 20 and bounds.left 4 this is
    // 16, which makes 2 bytes at 1 bit, 8 at 4 bits and 64 at 32 bits.
    const int64_t left = int64_t{p->dstRect.left} - pm.bounds.left;
    int64_t offset = 0;
    switch (pm.pixelSize) {
        case 1:
            offset = left >> 3;
            break;
        case 2:
            offset = left >> 2;
            break;
        case 4:
            offset = left >> 1;
            break;
        default:
            offset = left * (pm.pixelSize / 8);
            break;
    }
    g->destRowBytes = rowBytes;
    g->destStart = pm.baseAddr + int64_t{rowBytes} * (int64_t{p->dstRect.top} - pm.bounds.top) + offset;
    g->destLimit = pm.baseAddr + int64_t{rowBytes} * (int64_t{pm.bounds.bottom} - pm.bounds.top);
    // The error is stored instead of returned, so that the unlocking and the closing progress
    // message at the end still take place.
    if (!pm.baseAddr || rowBytes <= 0 || left < 0 || p->dstRect.top < pm.bounds.top) err = kErrParam;
    // The data: at the pointer, bounded by the buffer size or the description's data size, or through the
    // data-loading procedure.
    ImageDescriptionFields fields{};
    if (err == kErrNone) err = GetImageDescriptionFields(p->imageDescription, &fields);
    g->data = g->dataStart = p->data;
    g->dataProc = p->dataProcRecord.dataProc;
    g->dataRefCon = p->dataProcRecord.dataRefCon;
    // The buffer size wins over the description's size; 0 means that neither is known.
    g->dataSize = p->bufferSize > 0 ? p->bufferSize : (fields.dataSize > 0 ? fields.dataSize : 0);
    // The instance still holds the last image's stream state, so it is reset before zlib is
    // opened.
    g->nextIn = g->nextOut = nullptr;
    g->availIn = g->totalIn = g->availOut = g->totalOut = 0;
    g->done = false;
    g->streamEnded = false;
    g->conversionMode = g->postMode = 0;
    if (err == kErrNone) err = OpenADefaultComponent(FourCC("ddec"), FourCC("zlib"), &g->zlib);
    if (err == kErrNone) err = PNGReadChunks(g, fields.width, fields.height);
    // Runs after failures too. Clearing the pointer keeps PNG_DClose from closing the same
    // instance again.
    if (g->zlib) {
        CloseComponent(g->zlib);
        g->zlib = nullptr;
    }
    if (g->gamma16 && g->gamma16Table) {
        HUnlock(g->gamma16);
        g->gamma16Table = nullptr;
    }
    Progress(g->progress, 2);
    return err;
}
