// The component video compressor: every frame a key frame of 'yuv2' macropixels from 32-bit RGB rows,
// band by band, or a row at a time through the caller's flush procedure.
#include <cstring>

#include "codecs/image/componentvideo/yuv2_codec.h"
#include "codecs/image/componentvideo/yuv2_format.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace yuv2 {

namespace {

// Packs 32-bit RGB rows into 'yuv2', four bytes for two pixels. YUVU_CDPreCompress comes first: it
// asks the host for 32-bit pixels in one-line bands and has the shared encode table built.
// YUVU_CDBandCompress then converts each band through CompressStrips, keeps the running size in
// the instance and writes it to the image description on the last band. The size routines need no
// pixels, as the output size follows from the dimensions. EncodeTable answers null when no table
// has been built.
const uint16_t* EncodeTable(const YUVU_CDGlobals* g) {
    if (g->shared == nullptr || g->shared->encodeTable == nullptr) return nullptr;
    // The table sits behind a handle, so its address is fetched for each CompressStrips call and
    // not kept across callbacks.
    return reinterpret_cast<const uint16_t*>(*g->shared->encodeTable);
}

}  // namespace

// Output rows follow one another without padding: a width of 6 gives 12 bytes a row. An odd width
// would make the last pair read one pixel past the row, so callers round up first.
int32_t CompressStrips(uint8_t* destination, const uint8_t* source, int32_t sourceRowBytes, int32_t width,
                       int32_t rows, const uint16_t* encodeTable) {
    uint8_t* out = destination;
    for (int32_t r = 0; r < rows; ++r) {
        // Starts from the source's own stride, so padding after the pixels is skipped; the product
        // is 64-bit to avoid overflow.
        const uint8_t* in = source + int64_t{r} * sourceRowBytes;
        for (int32_t x = 0; x < width; x += 2, in += 8, out += 4)
            StoreBE32(out, EncodePair(LoadBE32(in), LoadBE32(in + 4), encodeTable));
    }
    return static_cast<int32_t>(out - destination);
}

VYStatus YUVU_CDPreCompress(YUVU_CDGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    if (g->shared == nullptr) return kErrMemFull;
    // Done here so that the table is ready when the bands arrive.
    EnsureEncodeTable(g->shared);
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.depth != 16 && f.depth != 24) return kErrCodecNothingToBlit;
    CodecCapabilities& c = *p->capabilities;
    // EncodePair is fed 32-bit pixels, and BandCompress refuses other depths.
    c.wantedPixelSize = 32;
    c.bandInc = 1;
    c.bandMin = 1;
    c.extendHeight = 0;
    // An odd width asks for one extra column, so that the last pixel has a partner to share chroma
    // with: 5 gives 1, 6 gives 0.
    c.extendWidth = static_cast<int16_t>(f.width & 1);
    return kErrNone;
}

VYStatus YUVU_CDBandCompress(YUVU_CDGlobals* g, CodecCompressParams* p) {
    if (p == nullptr) return kErrParam;
    const ICMProgressProcRecord& progress = p->progressProcRecord;
    if (progress.progressProc != nullptr) progress.progressProc(kCodecProgressOpen, 0, progress.progressRefCon);
    // Every exit after the opening progress call goes through here, so an opened progress display
    // is closed on errors too.
    auto done = [&](VYStatus err) {
        if (progress.progressProc != nullptr) progress.progressProc(kCodecProgressClose, 0, progress.progressRefCon);
        return err;
    };
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return done(err);
    if (f.width <= 0 || f.height <= 0) return done(kErrCodecBadData);
    const int32_t w = (f.width + 1) & ~1;
    // With w even this comes to 2 * w: for w = 6, 14 is cut down to 12.
    const int32_t rowSize = ((w + 1) * 2) & ~3;
    const PixMap& src = p->srcPixMap;
    const int32_t srcRowBytes = VYGetPixMapPtrRowBytes(&src);
    const int32_t bandRows = p->stopLine - p->startLine;
    int32_t bytesPerPixel;
    switch (src.pixelSize) {
        case 32:
            bytesPerPixel = 4;
            break;
        case 16:
        case 8:
            // The row converter reads 32-bit pixels only: a narrower source would be read past its rows.
            return done(kErrCodecUnsupportedSampling);
        default:
            return done(kErrCodecUnsupportedSampling);
    }
    if (src.baseAddr == nullptr || bandRows < 0) return done(kErrParam);
    // The source rows read: the band's, each of the even width.
    if (int64_t{w} * bytesPerPixel > srcRowBytes) return done(kErrParam);
    const uint8_t* source = reinterpret_cast<const uint8_t*>(src.baseAddr) +
                            int64_t{srcRowBytes} * src.bounds.top + int64_t{src.bounds.left} * bytesPerPixel;
    // The count runs across calls, so without this reset a frame would include the size of the one
    // before it.
    if (p->conditionFlags & kCodecConditionFirstBand) g->compressedSoFar = 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(p->data);
    if (out == nullptr) return done(kErrParam);
    const ICMFlushProcRecord& flush = p->flushProcRecord;
    if (flush.flushProc != nullptr) {
        // With a flush procedure the buffer is reused row by row, so it has to hold one row, not
        // the frame.
        if (rowSize > p->bufferSize) return done(kErrCodecAborted);
    } else {
        // Without flushing, data is the start of the whole frame and the band goes at its own
        // line. The source is not moved by startLine: its rows are taken to begin with the band.
        out += int64_t{rowSize} * p->startLine;
        // Checks the end of the band's last row; a bufferSize of 0 or less turns the check off.
        if (p->bufferSize > 0 && int64_t{rowSize} * p->stopLine > p->bufferSize) return done(kErrParam);
        // With neither callback wanted, the whole band converts in one call; otherwise the row
        // loop below takes over.
        if (progress.progressProc == nullptr) {
            g->compressedSoFar += CompressStrips(out, source, srcRowBytes, w, bandRows, EncodeTable(g));
            if (p->conditionFlags & kCodecConditionLastBand) {
                // The description is kept big-endian, hence the explicit store.
                StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize,
                          static_cast<uint32_t>(g->compressedSoFar));
                p->similarity = 0;
            }
            return done(kErrNone);
        }
    }
    for (int32_t i = 0; i < bandRows; ++i) {
        const int32_t n = CompressStrips(out, source, srcRowBytes, w, 1, EncodeTable(g));
        source += srcRowBytes;
        g->compressedSoFar += n;
        if (flush.flushProc != nullptr) {
            // The pointer out stays put here, so the next row overwrites the one just handed over.
            // A nonzero answer from the procedure stops the frame.
            if (flush.flushProc(reinterpret_cast<Ptr>(out), n, flush.flushRefCon)) return done(kErrCodecAborted);
        } else {
            out += n;
        }
        // Reports the share finished before this row: with four rows, 0, 0.25, 0.5 and 0.75. A
        // nonzero answer cancels.
        if (progress.progressProc != nullptr &&
            progress.progressProc(kCodecProgressUpdatePercent, FixRatio(i, bandRows), progress.progressRefCon))
            return done(kErrCodecProgressAbort);
    }
    // The same ending as the one-call path above; keep the two alike.
    if (p->conditionFlags & kCodecConditionLastBand) {
        StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize,
                  static_cast<uint32_t>(g->compressedSoFar));
        p->similarity = 0;
    }
    return done(kErrNone);
}

VYStatus YUVU_CDGetMaxCompressionSize(YUVU_CDGlobals*, PixMapHandle, const Rect* srcRect, int16_t, CodecQ,
                                      int32_t* size) {
    if (srcRect == nullptr || size == nullptr) return kErrParam;
    const int64_t rows = int64_t{srcRect->bottom} - srcRect->top;
    // Rounds an odd width up to a full pair: 5 gives 12 bytes, and so does 6.
    const int64_t row = ((int64_t{srcRect->right} - srcRect->left + 1) * 2) & ~int64_t{3};
    const int64_t bytes = rows * row;
    // Catches a rectangle whose product is negative and a size that would not fit the 32-bit
    // answer.
    if (bytes < 0 || bytes > 0x7FFFFFFF) return kErrParam;
    *size = static_cast<int32_t>(bytes);
    return kErrNone;
}

// The format has a fixed rate, so this is the exact size: 5 by 3 pixels is 3 rows of 3
// macropixels, 36 bytes.
VYStatus YUVU_CDGetCompressedImageSize(YUVU_CDGlobals*, ImageDescriptionHandle desc, Ptr, int32_t,
                                       ICMDataProcRecord*, int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    *dataSize = static_cast<int32_t>(int64_t{f.height} * ((int64_t{f.width} + 1) / 2) * 4);
    return kErrNone;
}

// Replaces the caller's qualities with fixed values and reports no time. Each pointer may be null.
VYStatus YUVU_CDGetCompressionTime(YUVU_CDGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatialQuality,
                                   CodecQ* temporalQuality, uint32_t* time) {
    if (spatialQuality != nullptr) *spatialQuality = 0x300;
    if (temporalQuality != nullptr) *temporalQuality = 0x400;
    if (time != nullptr) *time = 0;
    return kErrNone;
}

}  // namespace yuv2
