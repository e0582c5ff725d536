/*
 * Runs one decompressor instance from open to close. PreDecompress turns the image description
 * into the instance's depth, colour table, row size, compression and row order. BandDecompress
 * relies on those fields, adds the data source and the destination's bounds, and hands the drawing
 * to ReadBMP. Both PreDecompress and the equivalence check read the extensions through
 * ReadFormatFacts, so a new description is judged by the same rules as the stored one. The
 * instance owns its colour table and read buffer, and Close releases whatever is still held.
 */
#include "codecs/image/bmp/bmp_decompress_routines.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/bmp/bmp_decompressor.h"
#include "codecs/image/common/still_frame.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// One extension's data, when the description has it and it holds at least `size` bytes.
bool ReadExtension(ImageDescriptionHandle desc, OSType type, size_t size, uint8_t* out) {
    Handle h = nullptr;
    // Index 1 asks for the first extension of this type.
    if (GetImageDescriptionExtension(desc, &h, type, 1) != kErrNone || !h) return false;
    const bool ok = GetHandleSize(h) >= static_cast<Size>(size);
    if (ok) std::memcpy(out, *h, size);
    // The handle is released whether or not it was long enough, so callers only ever hold the
    // copied bytes.
    DisposeHandle(h);
    return ok;
}

// The compression a description states: 'bmp ', or RLE8 without one.
UInt32 CompressionOf(ImageDescriptionHandle desc, bool* present) {
    uint8_t b[4];
    *present = ReadExtension(desc, kBMPExtensionCompression, 4, b);
    // The RLE8 default matters only for 4 and 8 bits, since ReadBMP does not look at the
    // compression for 1, 16, 24 and 32.
    return *present ? LoadBE32(b) : kBMPRLE8;
}

// The bit count of a description's depth; 0 for one the codec does not take.
int16_t BitsOf(int16_t depth) {
    switch (depth) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return depth;
        // 36 and 40 are stored as ordinary 4-bit and 8-bit pixels, so row sizes and the row
        // readers work with 4 and 8.
        case 36:
            return 4;
        case 40:
            return 8;
        default:
            return 0;
    }
}

// Kept apart from the instance record so that a description can be examined without changing the
// instance. A zero pixelFormat means no special 16-bit layout.
struct FormatFacts {
    UInt32 compression;
    bool hasCompressionExtension;
    bool bitFields;
    UInt32 masks[4];
    OSType pixelFormat;
    bool bottomUp;
};

// What the description's extensions say, the way PreDecompress takes them.
VYStatus ReadFormatFacts(ImageDescriptionHandle desc, int16_t bits, FormatFacts* f) {
    *f = FormatFacts{};
    bool present = false;
    f->compression = CompressionOf(desc, &present);
    f->hasCompressionExtension = present;
    // The values 0 to 3 are the known ones, so 4 or more is rejected here.
    if (f->compression > kBMPBitFields) return kErrCodecBadData;
    if (f->compression == kBMPBitFields) {
        uint8_t m[16];
        if (ReadExtension(desc, kBMPExtensionMasks, 16, m)) {
            for (int i = 0; i < 4; ++i)
                f->masks[i] = LoadBE32(m + 4 * i);
            f->bitFields = true;
            // Only 16-bit pixels with exactly these masks get the 5-6-5 format, which makes the
            // row reader drop the lowest green bit to reach 5-5-5.
            if (bits == 16 && f->masks[0] == 0xF800 && f->masks[1] == 0x07E0 && f->masks[2] == 0x001F) {
                f->pixelFormat = kBMP565PixelFormat;
            } else {
                // Other masks are drawn as plain uncompressed pixels: a 32-bit image with masks
                // takes the same path as one without.
                f->compression = kBMPUncompressed;
                f->bitFields = false;
            }
        }
    }
    f->bottomUp = true;
    uint8_t order = 1;
    // A zero byte means the top row is stored first. Without the extension the rows are bottom-up,
    // so in a 10-row image the first stored row lands on row 9.
    if (ReadExtension(desc, kBMPExtensionBottomUp, 1, &order)) f->bottomUp = order != 0;
    return kErrNone;
}

void Progress(const CodecDecompressParams* p, int16_t message) {
    if (p->progressProcRecord.progressProc)
        p->progressProcRecord.progressProc(message, 0, p->progressProcRecord.progressRefCon);
}

// The first entry of the table whose colour is white, or -1.
int WhiteIndex(CTabHandle table) {
    if (!table || !*table) return -1;
    const ColorTable& t = **table;
    // ctSize is the index of the last entry, not a count: a 256-colour table has 255 here, hence
    // the <=.
    for (int i = 0; i <= t.ctSize; ++i) {
        const RGBColor& c = t.ctTable[i].rgb;
        if (c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF) return i;
    }
    return -1;
}

}  // namespace

VYStatus BMP_CDOpen(BMPDecompressorGlobals*, ComponentInstance self) {
    BMPDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // GetCodecInfo later needs the instance to find its resource, so it is kept in the record.
    g->self = self;
    g->bottomUp = 1;
    return kErrNone;
}

VYStatus BMP_CDClose(BMPDecompressorGlobals* g, ComponentInstance self) {
    // Without a record there is nothing to release, and closing still succeeds.
    if (!g) return kErrNone;
    DisposePtr(g->readBuffer);
    if (g->colorTable) DisposeHandle(reinterpret_cast<Handle>(g->colorTable));
    // The record goes last, because the two fields above are read from it.
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus BMP_CDVersion(BMPDecompressorGlobals*) {
    return static_cast<VYStatus>(kBMPCodecVersion);
}

VYStatus BMP_CDGetCodecInfo(BMPDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kBMPDecompressorInfoID, info);
}

VYStatus BMP_CDBusy(BMPDecompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus BMP_CDGetCompressedImageSize(BMPDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                             ICMDataProcRecord*, int32_t* dataSize) {
    return dataSize ? kErrCodecUnimplemented : kErrParam;
}

VYStatus BMP_CDGetSimilarity(BMPDecompressorGlobals*, PixMapHandle, const Rect*,
                                    ImageDescriptionHandle, Ptr, Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus BMP_CDTrimImage(BMPDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                ICMDataProcRecord*, Ptr, int32_t, ICMFlushProcRecord*, Rect*,
                                ICMProgressProcRecord*) {
    return kErrCodecUnimplemented;
}

VYStatus BMP_CDPreDecompress(BMPDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    g->depth = fields.depth;
    g->clutID = fields.clutID;
    // An instance can be prepared more than once, so the table of the previous description is
    // released before a new one is fetched.
    if (g->colorTable) {
        DisposeHandle(reinterpret_cast<Handle>(g->colorTable));
        g->colorTable = nullptr;
    }
    // A zero clutID means the colours come with the description. For other values colorTable stays
    // null, and WhiteIndex then finds no white.
    if (g->clutID == 0) {
        if (VYStatus err = GetImageDescriptionCTable(p->imageDescription, &g->colorTable)) return err;
    }
    CodecCapabilities* caps = p->capabilities;
    int16_t wanted = g->depth;
    // An indexed depth paired with its matching ID, such as 8 with 40, asks for the destination
    // depth of that ID. Depths 24 and 32 both ask for 32, because the row reader writes four bytes
    // a pixel for either.
    if ((g->depth == 1 && g->clutID == 33) || (g->depth == 4 && g->clutID == 36) ||
        (g->depth == 8 && g->clutID == 40)) {
        wanted = g->clutID;
    } else if (g->depth == 24 || g->depth == 32) {
        wanted = 32;
    }
    caps->wantedPixelSize = wanted;
    caps->flags = 0;
    caps->extendWidth = caps->extendHeight = 0;
    // Making the band as high as the image keeps it in one piece, which ReadBMP needs as it
    // decodes all rows in one call.
    caps->bandMin = caps->bandInc = fields.height;
    g->height = fields.height;
    g->width = fields.width;
    const int16_t bits = BitsOf(g->depth);
    if (bits == 0 || fields.width <= 0 || fields.height <= 0) return kErrCodecBadData;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 gives 4 words,
    // so 16 bytes. The 64-bit product avoids overflow for wide images.
    g->bmpRowBytes = static_cast<int32_t>((int64_t{bits} * fields.width + 31) / 32 * 4);
    // The facts go to a local first, so a bad description leaves the instance's format fields
    // unchanged.
    FormatFacts f;
    if (VYStatus err = ReadFormatFacts(p->imageDescription, bits, &f)) return err;
    g->compression = f.compression;
    g->hasCompressionExtension = f.hasCompressionExtension;
    g->bitFields = f.bitFields;
    g->redMask = f.masks[0];
    g->greenMask = f.masks[1];
    g->blueMask = f.masks[2];
    g->fourthMask = f.masks[3];
    g->pixelFormat = f.pixelFormat;
    g->bottomUp = f.bottomUp;
    return kErrNone;
}

VYStatus BMP_CDBandDecompress(BMPDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    Progress(p, 0);
    const Ptr dataAtEntry = p->data;
    PixMap& pm = p->dstPixMap;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const int64_t boundsRows = int64_t{pm.bounds.bottom} - pm.bounds.top;
    g->destStart = pm.baseAddr;
    // The bounds cover the whole pixel map, not just the destination rectangle: 10 rows of 64
    // bytes end at offset 639. The row readers refuse any row that does not fit between them.
    g->destEnd = pm.baseAddr + rowBytes * boundsRows - 1;
    const int64_t left = int64_t{p->dstRect.left} - pm.bounds.left;
    // Byte distance from the pixel map's left edge to the first pixel: a left of 10 is 20 bytes at
    // 16 bits and 40 at 32.
    int64_t offset = 0;
    switch (pm.pixelSize) {
        case 1:
            offset = left / 8;
            break;
        case 4:
            offset = left / 2;
            break;
        case 16:
            offset = left * 2;
            break;
        case 32:
            offset = left * 4;
            break;
        default:
            offset = left;
            break;
    }
    const Ptr first = pm.baseAddr + rowBytes * (int64_t{p->dstRect.top} - pm.bounds.top) + offset;
    // From here on errors are carried in err instead of returned, so that the completion call and
    // the closing progress call below still happen.
    VYStatus err = kErrNone;
    if (p->conditionFlags & kCodecConditionFirstBand) {
        // The data source is set up on the first band only. ReadBMP moves dataPtr forward as it
        // consumes data, while dataStart stays put for the range checks.
        g->dataPtr = g->dataStart = p->data;
        g->dataSize = p->bufferSize;
        if (g->dataSize <= 0 && !p->dataProcRecord.dataProc) {
            // Without a size or a procedure to load the data, the description's data size bounds it; with
            // neither there is no data to read (never an unbounded read).
            ImageDescriptionFields fields{};
            g->dataSize =
                GetImageDescriptionFields(p->imageDescription, &fields) == kErrNone && fields.dataSize > 0
                    ? fields.dataSize
                    : 0;
            g->dataSizeKnown = 1;
        } else {
            // With a loading procedure and no size the end is unknown, and the readers then skip
            // their checks against it.
            g->dataSizeKnown = g->dataSize > 0;
        }
        g->dataEnd = g->dataSize > 0 ? p->data + g->dataSize - 1 : p->data;  // the checks use the size
        g->dataProc = p->dataProcRecord.dataProc;
        g->dataRefCon = p->dataProcRecord.dataRefCon;
        if (g->compression == kBMPRLE8 || g->compression == kBMPRLE4) {
            if (!g->readBuffer) g->readBuffer = NewPtr(kBMPReadBufferSize);
            if (!g->readBuffer) err = MemErrorOr(kErrMemFull);
            // An empty buffer makes the first byte request call the loading procedure. Bytes left
            // from an earlier image would otherwise be decoded as this one's.
            g->readPosition = nullptr;
            g->bytesLeft = 0;
        }
    }
    const int16_t bits = BitsOf(g->depth);
    if (err == kErrNone && (p->dataProcRecord.dataProc || p->progressProcRecord.progressProc) &&
        g->hasCompressionExtension && (g->compression == kBMPRLE8 || g->compression == kBMPRLE4)) {
        // Parts a run-length image skips keep the table's white. Only the image's own rows and width are
        // filled, and only inside the pixel map.
        const int white = WhiteIndex(g->colorTable);
        if (white >= 0 && (bits == 4 || bits == 8)) {
            // A 4-bit fill byte holds two pixels, so the index goes in both halves: white at entry
            // 3 gives 0x33, at entry 15 gives 0xFF.
            const uint8_t fill =
                bits == 4 ? static_cast<uint8_t>(white << 4 | (white & 0xF)) : static_cast<uint8_t>(white);
            // An odd 4-bit width rounds up, so 5 pixels take 3 bytes.
            const int64_t bytes =
                std::min<int64_t>(bits == 4 ? (int64_t{g->width} + 1) / 2 : g->width, rowBytes);
            for (int64_t row = 0; row < g->height; ++row) {
                const Ptr at = first + row * rowBytes;
                if (at < g->destStart || at + bytes - 1 > g->destEnd) break;
                std::memset(at, fill, static_cast<size_t>(bytes));
            }
        }
    }
    if (err == kErrNone && !g->dataPtr && !g->dataProc) err = kErrCodecBadData;  // no data at all
    if (err == kErrNone) err = ReadBMP(g, bits, first, rowBytes);
    // Completion is reported for failures too, with the error passed along.
    ICMDecompressComplete(p->sequenceID, err, 3, &p->completionProcRecord);
    p->data = dataAtEntry;
    // Uncompressed images never allocate the buffer. Clearing the pointer lets the next first band
    // allocate again and keeps Close from releasing it twice.
    if ((p->conditionFlags & kCodecConditionLastBand) && g->compression != kBMPUncompressed) {
        DisposePtr(g->readBuffer);
        g->readBuffer = nullptr;
    }
    Progress(p, 2);
    return err;
}

// Compares a new description with what the last PreDecompress stored. A difference is an answer,
// not an error: it returns kErrNone with *equivalent still false.
VYStatus BMP_CDIsImageDescriptionEquivalent(BMPDecompressorGlobals* g, ImageDescriptionHandle newDesc,
                                                   Boolean* equivalent) {
    if (!equivalent) return kErrParam;
    *equivalent = false;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(newDesc, &fields)) return err;
    if (fields.depth != g->depth || fields.clutID != g->clutID) return kErrNone;
    if (g->clutID == 0) {
        CTabHandle table = nullptr;
        if (VYStatus err = GetImageDescriptionCTable(newDesc, &table)) return err;
        bool same = table && g->colorTable && (*table)->ctSize == (*g->colorTable)->ctSize;
        // same is tested first, so a missing table is never dereferenced. Equal ctSize values,
        // checked above, keep the index inside both tables.
        for (int i = 0; same && i <= (*table)->ctSize; ++i) {
            const RGBColor& a = (*table)->ctTable[i].rgb;
            const RGBColor& b = (*g->colorTable)->ctTable[i].rgb;
            same = a.red == b.red && a.green == b.green && a.blue == b.blue;
        }
        if (table) DisposeHandle(reinterpret_cast<Handle>(table));
        if (!same) return kErrNone;
    }
    FormatFacts f;
    // A description whose facts cannot be read counts as different instead of failing the call.
    if (ReadFormatFacts(newDesc, BitsOf(fields.depth), &f) != kErrNone) return kErrNone;
    if (f.compression != g->compression || f.bitFields != static_cast<bool>(g->bitFields)) return kErrNone;
    // The pixel format is set only together with bitFields, so it is compared only then.
    if (g->bitFields && f.pixelFormat != g->pixelFormat) return kErrNone;
    if (f.bottomUp != static_cast<bool>(g->bottomUp)) return kErrNone;
    *equivalent = true;
    return kErrNone;
}
