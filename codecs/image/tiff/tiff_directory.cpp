// The TIFF decompressor's reading of a file's structure: the header, the walk along the directory chain to
// the wanted image, the entries of its directory and the structural checks that decide whether the image
// can be decoded. Also Open, Close, PreDecompress (which reads only the image description) and the small
// calls.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/tiff/tiff_decompress_routines.h"
#include "codecs/image/tiff/tiff_decompressor.h"
#include "codecs/image/tiff/tiff_format.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Seeks to offset and makes size bytes available there.
VYStatus ReadAt(TIFFSpooler* s, uint32_t offset, int32_t size, Ptr* out) {
    // The spooler calls take the cursor by address, so a local holds it until both have succeeded,
    // and *out keeps its old value on failure.
    Ptr c = nullptr;
    if (VYStatus err = SpoolerSeek(s, &c, offset)) return err;
    if (VYStatus err = SpoolerRead(s, &c, size)) return err;
    *out = c;
    return kErrNone;
}

// The extensions PreDecompress and IsImageDescriptionEquivalent read, with their defaults.
struct TIFFExtensions {
    // These defaults stand in for extensions that are missing or too short. A tile size or rows
    // per strip of 0 means not stated; the image index counts from 1.
    OSType colorSpace = kTIFFColorSpaceRGB;
    uint32_t planar = 0;
    uint32_t tileWidth = 0, tileHeight = 0;
    uint32_t rowsPerStrip = 0;
    uint32_t imageIndex = 1;
};

// Copies the first size bytes of the extension into out. A missing or too short one gives false
// with out untouched, which lets the caller keep its default. The handle is disposed of whether or
// not the length fits.
bool ReadExtension(ImageDescriptionHandle desc, OSType type, size_t size, uint8_t* out) {
    Handle h = nullptr;
    if (GetImageDescriptionExtension(desc, &h, type, 1) != kErrNone || !h) return false;
    const bool ok = GetHandleSize(h) >= static_cast<Size>(size);
    if (ok) std::memcpy(out, *h, size);
    DisposeHandle(h);
    return ok;
}

// The buffer b serves one extension after another, so its bytes count only in the branch where
// ReadExtension returned true. The values are big-endian whatever the byte order of the TIFF file.
TIFFExtensions ReadExtensions(ImageDescriptionHandle desc) {
    TIFFExtensions e;
    uint8_t b[8];
    if (ReadExtension(desc, kTIFFExtensionColorSpace, 4, b)) e.colorSpace = LoadBE32(b);
    if (ReadExtension(desc, kTIFFExtensionPlanar, 4, b)) e.planar = LoadBE32(b);
    if (ReadExtension(desc, kTIFFExtensionTile, 8, b)) {
        e.tileWidth = LoadBE32(b);
        e.tileHeight = LoadBE32(b + 4);
    }
    if (ReadExtension(desc, kTIFFExtensionRowsPerStrip, 4, b)) e.rowsPerStrip = LoadBE32(b);
    if (ReadExtension(desc, kTIFFExtensionIndex, 4, b)) e.imageIndex = LoadBE32(b);
    return e;
}

// One directory entry into the directory record; 0 or the entry's status.
VYStatus ReadEntry(TIFFImageDirectory* d, const uint8_t* e, uint32_t location, int32_t descriptionWidth,
                int32_t descriptionHeight) {
    const bool be = d->bigEndian;
    const uint16_t tag = TIFFLoad16(e, be);
    const uint16_t type = TIFFLoad16(e + 2, be);
    const uint32_t count = TIFFLoad32(e + 4, be);
    const bool inl = TIFFEntryIsInline(type, count);
    TIFFField f;
    f.present = true;
    f.isInline = inl;
    f.type = type;
    f.count = count;
    f.valueSize = TIFFValueSize(type);
    // For an inline value this is the place of the value field in the file, otherwise the offset
    // stored there, so ReadTIFFValues can read both kinds in the same way.
    f.location = inl ? location : TIFFLoad32(e + 8, be);
    f.value = inl ? TIFFInlineValue(e + 8, type, be) : 0;
    // v is 0 for an entry that points elsewhere, so the cases that use v refuse such an entry
    // first; without that test an unread value would pass for a real 0.
    const uint32_t v = f.value;
    switch (tag) {
        case kTIFFTagImageWidth:
            if (!inl) return kErrCodecBadColorSpace;
            // The description's size is the upper bound. A negative one counts as 0, since casting
            // -1 would give 4294967295 and let a width of 70000 through.
            if (v > static_cast<uint32_t>(std::max(descriptionWidth, 0))) return kErrParam;
            d->width = v;
            d->hasWidth = true;
            break;
        case kTIFFTagImageLength:
            if (!inl) return kErrCodecBadColorSpace;
            if (v > static_cast<uint32_t>(std::max(descriptionHeight, 0))) return kErrParam;
            d->length = v;
            d->hasLength = true;
            break;
        case kTIFFTagBitsPerSample:
            d->bitsPerSample = f;
            break;
        case kTIFFTagCompression:
            if (!inl) return kErrCodecBadColorSpace;
            d->compression = v;
            break;
        case kTIFFTagPhotometric:
            if (!inl) return kErrCodecBadColorSpace;
            d->photometric = v;
            d->hasPhotometric = true;
            break;
        case kTIFFTagFillOrder:
            if (!inl || (v != 1 && v != 2)) return kErrCodecBadColorSpace;
            d->fillOrder = v;
            break;
        case kTIFFTagStripOffsets:
            d->stripOffsets = f;
            break;
        case kTIFFTagSamplesPerPixel:
            if (!inl) return kErrCodecBadColorSpace;
            d->samplesPerPixel = v;
            break;
        case kTIFFTagRowsPerStrip:
            if (!inl) return kErrCodecBadColorSpace;
            // The clamp below needs ImageLength, so that entry must have come first. TIFF sorts
            // entries by rising tag number, which puts ImageLength (257) ahead of RowsPerStrip
            // (278).
            if (!d->hasLength) return kErrCodecBadData;
            // With a length of 100, values of 0 and 4294967295 both become 100, while 32 stays 32.
            d->rowsPerStrip = (v == 0 || v > d->length) ? d->length : v;
            // An ImageLength of 0 leaves no rows per strip to divide by.
            if (d->rowsPerStrip == 0) return kErrCodecBadData;
            d->hasRowsPerStrip = true;
            break;
        case kTIFFTagStripByteCounts:
            d->stripByteCounts = f;
            break;
        case kTIFFTagPlanarConfiguration:
            if (!inl || (v != 1 && v != 2)) return kErrCodecBadColorSpace;
            d->planarConfiguration = v;
            break;
        case kTIFFTagT4Options:
            if (!inl) return kErrCodecBadColorSpace;
            d->t4Options = v;
            break;
        case kTIFFTagT6Options:
        case kTIFFTagResolutionUnit:
            if (!inl) return kErrCodecBadColorSpace;
            break;
        case kTIFFTagPredictor:
            if (!inl || (v != 1 && v != 2)) return kErrCodecBadColorSpace;
            // Predictor 2 is accepted with LZW or Deflate only. The test sees the compression read
            // so far, so it relies on the Compression entry (259) coming before Predictor (317).
            if (v == 2 && d->compression != kTIFFCompressionLZW && !TIFFIsDeflate(d->compression))
                return kErrCodecBadColorSpace;
            d->predictor = v == 2;
            break;
        case kTIFFTagColorMap:
            d->colorMap = f;
            break;
        case kTIFFTagTileWidth:
            if (!inl) return kErrCodecBadColorSpace;
            d->tileWidth = v;
            d->hasTileWidth = true;
            break;
        case kTIFFTagTileLength:
            if (!inl) return kErrCodecBadColorSpace;
            d->tileLength = v;
            d->hasTileLength = true;
            break;
        case kTIFFTagTileOffsets:
            d->tileOffsets = f;
            break;
        case kTIFFTagTileByteCounts:
            d->tileByteCounts = f;
            break;
        case kTIFFTagInkSet:
            if (!inl || (v != 1 && v != 2)) return kErrCodecBadColorSpace;
            d->inkSet = v;
            break;
        case kTIFFTagExtraSamples:
            d->extraSamples = f;
            break;
        case kTIFFTagSampleFormat:
            d->sampleFormat = f;
            break;
        case kTIFFTagJPEGProc:
        case kTIFFTagJPEGInterchangeFormat:
        case kTIFFTagJPEGInterchangeFormatLength:
        case kTIFFTagJPEGRestartInterval:
        case kTIFFTagJPEGLosslessPredictors:
        case kTIFFTagJPEGPointTransforms:
        case kTIFFTagJPEGQTables:
        case kTIFFTagJPEGDCTables:
        case kTIFFTagJPEGACTables:
            return kErrCodecBadColorSpace;
        case kTIFFTagYCbCrCoefficients:
            d->yCbCrCoefficients = f;
            break;
        case kTIFFTagYCbCrSubSampling:
            d->yCbCrSubSampling = f;
            break;
        case kTIFFTagYCbCrPositioning:
            if (!inl) return kErrCodecBadColorSpace;
            d->yCbCrPositioning = v;
            break;
        default:
            break;
    }
    return kErrNone;
}

// Rounds the quotient up: 100 rows in strips of 32 give (100 + 31) / 32 = 4. The sum is made in 64
// bits because it could wrap in 32. b must not be 0; the callers test that beforehand.
uint32_t CeilDiv(uint32_t a, uint32_t b) {
    return static_cast<uint32_t>((uint64_t{a} + b - 1) / b);
}

// The checks after the last entry, in order.
VYStatus CheckStructure(TIFFDecompressorGlobals* g, TIFFSpooler* s, TIFFImageDirectory* d) {
    if (!d->hasWidth || !d->hasLength || !d->hasPhotometric) return kErrCodecBadData;
    if (d->photometric == kTIFFPalette && !d->colorMap.present) return kErrCodecBadData;
    // With one sample per pixel, separate planes and interleaved samples are the same layout, so
    // the record is brought to the interleaved form.
    if (d->planarConfiguration == 2 && d->samplesPerPixel == 1) d->planarConfiguration = 1;
    if (d->hasRowsPerStrip) {
        // ImageLength may have come again after RowsPerStrip: the strips follow the last one.
        if (d->length == 0) return kErrCodecBadData;
        if (d->rowsPerStrip > d->length) d->rowsPerStrip = d->length;
        d->stripsPerImage = CeilDiv(d->length, d->rowsPerStrip);
    }
    const bool anyTileTag =
        d->hasTileWidth || d->hasTileLength || d->tileOffsets.present || d->tileByteCounts.present;
    // StripOffsets decides between the two layouts: without it the four tile tags must be
    // complete, with it none of them may appear.
    if (!d->stripOffsets.present) {
        if (d->stripByteCounts.present) return kErrCodecBadData;
        if (!d->hasTileWidth || !d->hasTileLength || !d->tileOffsets.present || !d->tileByteCounts.present)
            return kErrCodecBadData;
        if (d->tileWidth == 0 || d->tileWidth % 16 != 0 || d->tileLength == 0 || d->tileLength % 16 != 0)
            return kErrCodecBadData;
        // PreDecompress worked out the extended size and the bands from the description's tile
        // size, so a file with other tiles would not fit what the caller was told.
        if (d->tileWidth != g->tileWidth || d->tileLength != g->tileHeight) return kErrCodecBadColorSpace;
        // An image of 100 by 70 in tiles of 64 by 32 needs 2 across and 3 down, 6 tiles; with
        // three separate planes the file must list 18 offsets and 18 byte counts. tilesPerImage
        // keeps the 6 of one plane.
        const uint64_t tiles = uint64_t{CeilDiv(d->width, d->tileWidth)} * CeilDiv(d->length, d->tileLength);
        const uint64_t expected = tiles * (d->planarConfiguration == 2 ? d->samplesPerPixel : 1);
        if (expected != d->tileOffsets.count || d->tileByteCounts.count != d->tileOffsets.count)
            return kErrCodecBadData;
        d->tilesPerImage = static_cast<uint32_t>(tiles);
        d->tiled = true;
    } else {
        // A lone uncompressed strip may lack StripByteCounts, because its size follows from the
        // image. With samples of 8, 8 and 8 bits, 100 pixels take (2400 + 7) / 8 = 300 bytes, and
        // 50 rows give 15000.
        if (!d->stripByteCounts.present && d->bitsPerSample.present &&
            d->compression == kTIFFCompressionNone && d->stripsPerImage == 1) {
            if (d->bitsPerSample.type != kTIFFShort) return kErrCodecBadData;
            const uint32_t n =
                std::min<uint32_t>(std::min<uint32_t>(d->samplesPerPixel, d->bitsPerSample.count), 16);
            uint32_t bits[16] = {};
            if (VYStatus err = ReadTIFFValues(s, *d, d->bitsPerSample, 0, n, bits)) return err;
            uint64_t sum = 0;
            for (uint32_t i = 0; i < n; ++i)
                sum += bits[i];
            const uint64_t count = uint64_t{d->length} * ((uint64_t{d->width} * sum + 7) / 8);
            if (count > 0xFFFFFFFFu) return kErrCodecBadData;
            d->madeByteCount = true;
            d->madeByteCountValue = static_cast<uint32_t>(count);
        }
        if (anyTileTag) return kErrCodecBadData;
        if (!d->stripByteCounts.present && !d->madeByteCount) return kErrCodecBadData;
        // Rows per strip above ImageLength, or none given, mean one strip, in the description as in the file.
        const auto strip = [&](uint32_t rows) { return rows > d->length ? d->length : rows; };
        // A description value of 0 means no strip height was given, and nothing is compared. With
        // 100 rows, 4294967295 in the description and 100 in the file both come to 100 and agree;
        // 32 against 64 is refused.
        if (g->rowsPerStrip != 0 && strip(g->rowsPerStrip) != strip(d->rowsPerStrip))
            return kErrCodecBadColorSpace;
    }
    // Sets up a field of one 1-bit sample as if the file had given it. It has no place in the
    // file, so made is set and ReadTIFFValues refuses it; its value has to be taken from the
    // record.
    const auto makeBilevel = [&] {
        d->bitsPerSample = TIFFField{};
        d->bitsPerSample.present = true;
        d->bitsPerSample.isInline = true;
        d->bitsPerSample.made = true;
        d->bitsPerSample.type = kTIFFShort;
        d->bitsPerSample.count = 1;
        d->bitsPerSample.valueSize = 2;
        d->bitsPerSample.value = 1;
    };
    switch (d->compression) {
        case kTIFFCompressionNone:
            // BitsPerSample may be left out if the byte count itself shows 1-bit rows: 100 pixels
            // take (100 + 7) / 8 = 13 bytes, so 50 rows must give exactly 650. If the numbers
            // disagree, the field stays absent and no error is raised here.
            if (!d->bitsPerSample.present && d->stripsPerImage == 1 && d->stripByteCounts.present &&
                d->stripByteCounts.count == 1 && d->stripByteCounts.isInline &&
                uint64_t{d->stripByteCounts.value} == uint64_t{d->length} * ((uint64_t{d->width} + 7) / 8))
                makeBilevel();
            break;
        case kTIFFCompressionCCITTRLE:
        case kTIFFCompressionCCITTT4:
        case kTIFFCompressionCCITTT6:
            if (d->bitsPerSample.present) {
                if (d->bitsPerSample.count != 1 || !d->bitsPerSample.isInline || d->bitsPerSample.value != 1)
                    return kErrCodecBadColorSpace;
            } else {
                makeBilevel();
            }
            break;
        case kTIFFCompressionLZW:
        case kTIFFCompressionPackBits:
        case kTIFFCompressionDeflate:
        case kTIFFCompressionDeflateOld:
            break;
        default:
            return kErrCodecBadColorSpace;
    }
    // The fax decoder undoes a reversed bit order with its reversal table, so FillOrder 2 is
    // accepted for the three fax compressions and refused for the others.
    if (d->fillOrder == 2 && d->compression != kTIFFCompressionCCITTRLE &&
        d->compression != kTIFFCompressionCCITTT4 && d->compression != kTIFFCompressionCCITTT6)
        return kErrCodecBadColorSpace;
    return kErrNone;
}

}  // namespace

VYStatus ReadTIFFValues(TIFFSpooler* s, const TIFFImageDirectory& d, const TIFFField& f, uint32_t first,
                     uint32_t count, uint32_t* out) {
    // Reading nothing succeeds even for an absent field, so this test stands before the others.
    if (count == 0) return kErrNone;
    if (f.made || !f.present) return kErrCodecBadData;
    if (f.type != kTIFFShort && f.type != kTIFFLong) return kErrCodecBadData;
    const uint32_t size = f.valueSize;
    // Keeps count * size inside a positive int32_t; for 4-byte values the limit is 536870911.
    if (count > 0x7FFFFFFF / size) return kErrCodecBadData;
    Ptr p = nullptr;
    if (VYStatus err = ReadAt(s, f.location + first * size, static_cast<int32_t>(count * size), &p)) return err;
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = size == 2 ? TIFFLoad16(b + 2 * i, d.bigEndian) : TIFFLoad32(b + 4 * i, d.bigEndian);
    return kErrNone;
}

// Reads the header, follows the chain to directory g->imageIndex, gathers its entries with
// ReadEntry and ends with CheckStructure. g must already hold what PreDecompress took from the
// description: the index, the tile size and the strip height. After an error *d may be partly
// filled.
VYStatus ReadTIFFDirectory(TIFFDecompressorGlobals* g, TIFFSpooler* s, int32_t descriptionWidth,
                        int32_t descriptionHeight, TIFFImageDirectory* d) {
    *d = TIFFImageDirectory{};
    Ptr p = nullptr;
    if (VYStatus err = ReadAt(s, 0, kTIFFHeaderSize, &p)) return err;
    const auto* h = reinterpret_cast<const uint8_t*>(p);
    // The mark is two equal letters, II or MM, so it reads the same in either byte order and can
    // be tested before the order is known.
    const uint16_t mark = LoadBE16(h);
    if (mark == kTIFFLittleEndianMark) {
        d->bigEndian = false;
    } else if (mark == kTIFFBigEndianMark) {
        d->bigEndian = true;
    } else {
        return kErrCodecBadData;
    }
    if (TIFFLoad16(h + 2, d->bigEndian) != kTIFFMagic) return kErrCodecBadData;
    uint32_t ifd = TIFFLoad32(h + 4, d->bigEndian);
    // The directories passed on the way; a chain that comes back to one of them never ends.
    std::unordered_set<uint32_t> seen;
    // The index counts from 1, so index 3 passes two directories and index 1 none. An index of 0
    // wraps to 4294967295 steps, and the walk then ends with an error at the chain's end or at a
    // repeated directory.
    for (uint32_t skip = g->imageIndex - 1; skip > 0; --skip) {
        if (!seen.insert(ifd).second) return kErrCodecBadData;
        if (VYStatus err = ReadAt(s, ifd, 2, &p)) return err;
        const uint32_t count = TIFFLoad16(p, d->bigEndian);
        // The link to the next directory follows the last entry: a directory at 8 with 10 entries
        // of 12 bytes has it at 8 + 2 + 120 = 130.
        if (VYStatus err = ReadAt(s, ifd + 2 + kTIFFEntrySize * count, 4, &p)) return err;
        ifd = TIFFLoad32(p, d->bigEndian);
        if (ifd == 0 || ifd == kTIFFChainEndMark) return kErrCodecBadData;
    }
    if (VYStatus err = ReadAt(s, ifd, 2, &p)) return err;
    const uint32_t count = TIFFLoad16(p, d->bigEndian);
    if (count == 0 || count > kTIFFMostEntries) return kErrCodecBadData;
    Ptr cursor = p + 2;
    for (uint32_t i = 0; i < count; ++i) {
        // The cursor goes in by address, so the entry is taken from where the call left it and not
        // from an earlier pointer.
        if (VYStatus err = SpoolerRead(s, &cursor, kTIFFEntrySize)) return err;
        // File position of the entry's value field: for a directory at 8, entry 2 gives 8 + 2 + 24
        // + 8 = 42.
        const uint32_t location = ifd + 2 + kTIFFEntrySize * i + 8;
        if (VYStatus err = ReadEntry(d, reinterpret_cast<const uint8_t*>(cursor), location, descriptionWidth,
                                  descriptionHeight))
            return err;
        cursor += kTIFFEntrySize;
    }
    return CheckStructure(g, s, d);
}

// ---- Component calls ----

VYStatus TIFF_DOpen(TIFFDecompressorGlobals*, ComponentInstance self) {
    TIFFDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->imageIndex = 1;
    g->colorSpace = kTIFFColorSpaceRGB;
    return kErrNone;
}

VYStatus TIFF_DClose(TIFFDecompressorGlobals* g, ComponentInstance self) {
    // Without globals there is nothing to release. The handles and the scratch memory are reached
    // through the globals, so they go first.
    if (!g) return kErrNone;
    DisposeHandle(g->wantedPixelTypes);
    DisposeHandle(g->faxReferenceLine);
    TIFFReleaseScratch(g, 0);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus TIFF_DVersion(TIFFDecompressorGlobals*) {
    return static_cast<VYStatus>(kTIFFCodecVersion);
}

VYStatus TIFF_DGetCodecInfo(TIFFDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kTIFFDecompressorInfoID, info);
}

VYStatus TIFF_DBusy(TIFFDecompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus TIFF_DGetCompressedImageSize(TIFFDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                             ICMDataProcRecord*, int32_t* dataSize) {
    return dataSize ? kErrCodecUnimplemented : kErrParam;
}

VYStatus TIFF_DGetSimilarity(TIFFDecompressorGlobals*, PixMapHandle, const Rect*,
                                    ImageDescriptionHandle, Ptr, Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus TIFF_DTrimImage(TIFFDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                ICMDataProcRecord*, Ptr, int32_t, ICMFlushProcRecord*, Rect*,
                                ICMProgressProcRecord*) {
    return kErrCodecUnimplemented;
}

VYStatus TIFF_DPreDecompress(TIFFDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    CodecCapabilities* caps = p->capabilities;
    caps->flags = 0;
    caps->extendWidth = caps->extendHeight = 0;
    caps->wantedPixelSize = StillWantedPixelSize(fields.depth, caps->wantedPixelSize);
    g->depth = fields.depth;
    const PixMap& dst = p->dstPixMap;
    const int16_t dstBits = dst.pixelFormat ? VYGetPixelSize(dst.pixelFormat) : dst.pixelSize;
    // Remapping is offered when the destination's table has a seed of 32 plus its depth, such as
    // 40 at 8 bits, and the image names a different table. A clutID of -1 does not count as one.
    if (dst.pmTable && *dst.pmTable) {
        const int32_t seed = (*dst.pmTable)->ctSeed;
        const bool greySeed =
            (dstBits == 8 && seed == 40) || (dstBits == 4 && seed == 36) || (dstBits == 2 && seed == 34);
        if (greySeed && fields.clutID != -1 && fields.clutID != seed) caps->flags |= kCodecCanRemap;
    }
    // One band as high as the image, unless a tile or strip height below replaces it; if both are
    // given, the strip height is set last and wins.
    caps->bandMin = caps->bandInc = fields.height;
    const TIFFExtensions e = ReadExtensions(p->imageDescription);
    g->colorSpace = e.colorSpace;
    if (e.colorSpace != kTIFFColorSpaceRGB) {
        if (!g->wantedPixelTypes) {
            // Room for three codes: up to two pixel types and a closing 0. No branch writes the
            // third code, so the list depends on cleared memory. The handle stays in the globals
            // for later calls until TIFF_DClose.
            g->wantedPixelTypes = NewHandleClear(12);
            if (!g->wantedPixelTypes) return MemErrorOr(kErrMemFull);
        }
        auto* codes = reinterpret_cast<OSType*>(*g->wantedPixelTypes);
        const OSType wanted = static_cast<OSType>(static_cast<uint16_t>(caps->wantedPixelSize));
        const OSType dstFormat = dst.pixelFormat ? dst.pixelFormat : static_cast<OSType>(dst.pixelSize);
        // In the first branch the image's own colour space is the sole choice. In the second the
        // destination already has that format, so it is listed first; otherwise the wanted depth
        // leads and the colour space follows.
        if (e.colorSpace == kTIFFColorSpaceCMYK || (p->transferMode & 0x40)) {
            codes[0] = e.colorSpace;
            codes[1] = 0;
            caps->flags = 0;
        } else if (dstFormat == e.colorSpace) {
            codes[0] = e.colorSpace;
            codes[1] = wanted;
            caps->flags = 0;
        } else {
            codes[0] = wanted;
            codes[1] = e.colorSpace;
        }
        p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->wantedPixelTypes);
        caps->wantedPixelSize = 0;
    } else {
        p->wantedDestinationPixelTypes = nullptr;
    }
    g->planar = e.planar;
    // Set after the branches above, two of which write 0 to the flags and would erase it.
    if (e.planar) caps->flags |= kCodecRequiresOffscreen;
    g->tileWidth = e.tileWidth;
    g->tileHeight = e.tileHeight;
    // Capability fields hold 16 bits, so a strip height of 4294967295 becomes 32767 instead of
    // wrapping to -1.
    const auto clamp16 = [](int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, 0, 0x7FFF)); };
    if (e.tileWidth && e.tileHeight) {
        const int64_t w = std::max<int16_t>(fields.width, 0), h = std::max<int16_t>(fields.height, 0);
        // Rounds up to whole tiles: a width of 100 with tiles of 64 gives 64 * 2 - 100 = 28 extra
        // pixels, a width of 128 gives 0.
        const int64_t extraW = int64_t{e.tileWidth} * ((w + e.tileWidth - 1) / e.tileWidth) - w;
        const int64_t extraH = int64_t{e.tileHeight} * ((h + e.tileHeight - 1) / e.tileHeight) - h;
        if (extraW > caps->extendWidth) caps->extendWidth = clamp16(extraW);
        if (extraH > caps->extendHeight) caps->extendHeight = clamp16(extraH);
        caps->bandMin = caps->bandInc = clamp16(e.tileHeight);
    }
    g->rowsPerStrip = e.rowsPerStrip;
    if (e.rowsPerStrip) caps->bandMin = caps->bandInc = clamp16(e.rowsPerStrip);
    g->imageIndex = e.imageIndex;
    return kErrNone;
}

VYStatus TIFF_DIsImageDescriptionEquivalent(TIFFDecompressorGlobals* g, ImageDescriptionHandle newDesc,
                                                   Boolean* equivalent) {
    if (!equivalent) return kErrParam;
    *equivalent = false;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(newDesc, &fields)) return err;
    if (fields.depth != g->depth) return kErrNone;
    const TIFFExtensions e = ReadExtensions(newDesc);
    // These are the settings PreDecompress stored in the globals. An extension added to
    // TIFFExtensions has to be stored there and compared here too, or a change in it goes
    // unnoticed.
    if (e.colorSpace != g->colorSpace || e.planar != g->planar || e.tileWidth != g->tileWidth ||
        e.tileHeight != g->tileHeight || e.rowsPerStrip != g->rowsPerStrip || e.imageIndex != g->imageIndex)
        return kErrNone;
    *equivalent = true;
    return kErrBadComponentSelector;
}
