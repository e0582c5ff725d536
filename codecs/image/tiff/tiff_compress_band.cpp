// The TIFF compressor's image calls: Open and Close, PreCompress, GetMaxCompressionSize, BandCompress (the
// three output modes) and the Exif directory call.
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/tiff/tiff_compress_routines.h"
#include "codecs/image/tiff/tiff_decompressor.h"
#include "codecs/image/tiff/tiff_format.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// The depth code of an image: the source format, or the description's depth for a source it is drawn into
// (32-bit for 24, 8-bit for 40, 4-bit for 36, 2-bit for 34).
uint32_t DepthCodeOf(OSType source, int16_t depth) {
    // A 32-bit source under a 24-bit description gives 24, so DescribePixels sets up three samples
    // and no alpha. An 8-bit source with depth 40 gives 40, which becomes 8-bit WhiteIsZero; with
    // depth 8 it stays 8 and becomes a palette image.
    if ((source == 32 && depth == 24) || (source == 8 && depth == 40) || (source == 4 && depth == 36) ||
        (source == 2 && depth == 34))
        return static_cast<uint32_t>(depth);
    return source;
}

// The byte offset of `left` pixels; false for a pixel size the writer does not read.
bool LeftBytes(int16_t pixelSize, int64_t left, int64_t* bytes) {
    // Below 8 bits the product is taken before the division, since pixelSize / 8 would be 0: 16
    // pixels of 4 bits are 8 bytes. A size not listed, such as 24, ends as kErrParam in
    // TIFF_CBandCompress.
    switch (pixelSize) {
        case 1:
        case 2:
        case 4:
            *bytes = left * pixelSize / 8;
            return true;
        case 8:
        case 16:
        case 32:
        case 48:
        case 64:
            *bytes = left * (pixelSize / 8);
            return true;
        default:
            return false;
    }
}

void StartOutput(TIFFCompressorGlobals* g, Ptr buffer, int32_t size, ICMFlushProcPtr flush,
                 RefConType refCon) {
    // The whole cursor is replaced, so no count of the previous image survives;
    // WriteHeaderAndDirectories refuses to start unless the position is 0.
    g->output = TIFFOutputCursor{buffer, size, buffer, 0, 0, flush, refCon};
}

// Mode 0: every strip's offset and byte count are known before the first one.
void FillUncompressedStrips(TIFFCompressorGlobals* g) {
    TIFFField* offsets = FindField(g->mainDirectory, kTIFFTagStripOffsets);
    TIFFField* counts = FindField(g->mainDirectory, kTIFFTagStripByteCounts);
    // Strips follow the directories and trailing data without gaps. With rowBytes 300,
    // rowsPerStrip 27, height 100 and layoutEnd 1000, the offsets are 1000, 9100, 17200 and 25300;
    // the counts are 8100 three times and then 5700, as the last strip has 19 rows.
    uint32_t at = g->layoutEnd;
    for (uint32_t s = 0; s < g->stripsPerImage; ++s) {
        const uint32_t rows = std::min(g->rowsPerStrip, g->height - s * g->rowsPerStrip);
        // The layout is already frozen here, which is fine because SetFieldLong overwrites bytes
        // in place and changes no size.
        SetFieldLong(offsets, s, at);
        SetFieldLong(counts, s, rows * g->rowBytes);
        at += rows * g->rowBytes;
    }
}

VYStatus CompressBand(TIFFCompressorGlobals* g, CodecCompressParams* p, const uint8_t* first, int32_t rowBytes) {
    const bool firstBand = (p->conditionFlags & kCodecConditionFirstBand) != 0;
    const bool lastBand = (p->conditionFlags & kCodecConditionLastBand) != 0;
    if (firstBand) {
        // The description's size stays 0 until the last band has been flushed, so an image that
        // fails midway does not keep an old size.
        StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize, 0);
        // The cursor must be set before PrepareTIFF, whose flushPresent argument is read back from
        // g->output.
        StartOutput(g, p->data, p->bufferSize, p->flushProcRecord.flushProc, p->flushProcRecord.flushRefCon);
        ImageDescriptionFields f{};
        if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
        // The depth code is taken on the first band; later bands go on with the geometry and mode
        // stored in the globals.
        const uint32_t code = DepthCodeOf(StillSourceFormat(p->srcPixMap), f.depth);
        if (VYStatus err =
                PrepareTIFF(g, p->imageDescription, code, g->output.flushProc != nullptr, !lastBand, false))
            return err;
    } else if (!g->layoutFrozen) {
        return kErrParam;  // no image begun
    }
    // The line numbers are subtracted in 64 bits, and a band may not have more lines than the
    // source's bounds. An empty band passes.
    const int64_t rows = int64_t{p->stopLine} - p->startLine;
    if (rows < 0 || rows > int64_t{p->srcPixMap.bounds.bottom} - p->srcPixMap.bounds.top) return kErrParam;
    // PreparePixels chose the mode on the first band: 0 for uncompressed data, 1 for PackBits with
    // a flush procedure and a single band, 2 for other PackBits images.
    switch (g->outputMode) {
        case 0:
            if (firstBand) {
                FillUncompressedStrips(g);
                if (VYStatus err = WriteHeaderAndDirectories(g)) return err;
            }
            if (VYStatus err = WriteStrips(g, first, rowBytes, p->startLine, p->stopLine, true, false))
                return err;
            break;
        case 1:
            // Mode 1 goes over the rows twice: the directories must hold the final strip table
            // before they are written, and PackBits sizes are known only after packing. This pass
            // must leave the output at position 0, or WriteHeaderAndDirectories fails.
            if (VYStatus err = WriteStrips(g, first, rowBytes, p->startLine, p->stopLine, false, true))
                return err;
            if (VYStatus err = WriteHeaderAndDirectories(g)) return err;
            // The second pass has to start from the same file offset as the first, just behind the
            // directories.
            g->stripCursor = g->layoutEnd;
            if (VYStatus err = WriteStrips(g, first, rowBytes, p->startLine, p->stopLine, true, false))
                return err;
            break;
        default:
            // Mode 2 skips the room Layout computed for the header and directories, because the
            // strip table is complete only after the last band.
            if (firstBand)
                if (VYStatus err = OutputMove(g, static_cast<int32_t>(g->layoutEnd - g->output.position)))
                    return err;
            if (VYStatus err = WriteStrips(g, first, rowBytes, p->startLine, p->stopLine, true, true))
                return err;
            if (lastBand) {
                // The end is remembered, the output goes back to 0 for the header, then forward
                // again. With layoutEnd 900 and end 5000 the moves are -5000 and, after 900 bytes
                // are written, +4100.
                const uint32_t end = g->output.position;
                if (VYStatus err = OutputMove(g, -static_cast<int32_t>(end))) return err;
                if (VYStatus err = WriteHeaderAndDirectories(g)) return err;
                if (VYStatus err = OutputMove(g, static_cast<int32_t>(end - g->output.position))) return err;
            }
            break;
    }
    if (lastBand) {
        // The flush comes before the size is stored, so bytesWritten is read after the last output
        // call.
        if (VYStatus err = OutputFlush(g)) return err;
        // This also clears layoutFrozen: the next image can be prepared, and a further band
        // without the first-band flag gets kErrParam.
        DisposeDirectories(g);
        StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize, g->output.bytesWritten);
        p->similarity = 0;
    }
    return kErrNone;
}

}  // namespace

VYStatus TIFF_COpen(TIFFCompressorGlobals*, ComponentInstance self) {
    TIFFCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Kept for TIFF_CGetCodecInfo, which gets the globals but not the instance.
    g->self = self;
    g->bigEndian = 1;
    g->compressionSetting = kTIFFCompressionPackBits;
    return kErrNone;
}

VYStatus TIFF_CClose(TIFFCompressorGlobals* g, ComponentInstance self) {
    // Without globals there is nothing to release, so closing succeeds.
    if (!g) return kErrNone;
    // Reserve keeps both row buffers from image to image, so they are released here and not at the
    // end of an image.
    DisposePtr(reinterpret_cast<Ptr>(g->rowBuffer));
    DisposePtr(reinterpret_cast<Ptr>(g->packedBuffer));
    if (g->colorProfile) DisposeHandle(g->colorProfile);
    if (g->metadata) DisposeUserData(g->metadata);
    if (g->thumbnail) DisposeHandle(g->thumbnail);
    if (g->jpegThumbnail) DisposeHandle(g->jpegThumbnail);
    // An image abandoned between bands still has its directory chain at this point. The globals go
    // last, since the steps above read their pointers from them.
    DisposeDirectories(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus TIFF_CVersion(TIFFCompressorGlobals*) {
    return static_cast<VYStatus>(kTIFFCodecVersion);
}

VYStatus TIFF_CGetCodecInfo(TIFFCompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kTIFFCompressorInfoID, info);
}

VYStatus TIFF_CGetCompressionTime(TIFFCompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                         CodecQ* spatial, CodecQ* temporal, uint32_t* time) {
    return StillCompressionTime(0, spatial, temporal, time);
}

VYStatus TIFF_CBusy(TIFFCompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus TIFF_CPreCompress(TIFFCompressorGlobals*, CodecCompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const OSType source = StillSourceFormat(p->srcPixMap);
    if (VYStatus err = StillWantedSource(f.depth, source, p)) return err;
    CodecCapabilities* caps = p->capabilities;
    // Asks for bands as high as the whole image; CompressBand still accepts smaller ones.
    caps->bandMin = f.height;
    caps->bandInc = 0;
    caps->extendWidth = caps->extendHeight = 0;
    return kErrNone;
}

VYStatus TIFF_CGetMaxCompressionSize(TIFFCompressorGlobals* g, PixMapHandle src, const Rect* srcRect,
                                            int16_t depth, CodecQ, int32_t* size) {
    if (!size || !srcRect) return kErrParam;
    // Without a pixel map the source format is 0 and the estimate rests on the depth argument.
    const OSType source = src && *src ? StillSourceFormat(**src) : 0;
    const uint32_t bits = StillCompressedBitsPerPixel(depth, source);
    if (bits == 0) return kErrCodecNothingToBlit;
    uint32_t overhead = 0;
    if (VYStatus err = getMaxTIFFDirectoryOverhead(g, &overhead)) return err;
    const int64_t w = int64_t{srcRect->right} - srcRect->left;
    const int64_t h = int64_t{srcRect->bottom} - srcRect->top;
    if (w <= 0 || h <= 0) return kErrParam;
    // The row size in bits; r / 8 gives its bytes and r / 1024 one more byte per 128, the growth
    // of PackBits on data without runs. A width of 100 at 24 bits gives r = 2403 and 300 + 2 bytes
    // a row.
    const int64_t r = w * bits + 3;
    // 8 * h covers the strip table at its largest, one strip per row with a 4-byte offset and a
    // 4-byte count.
    const int64_t total = h * (r / 8 + r / 1024) + 8 * h + overhead + 2048;
    if (total > 0x7FFFFFFF) return kErrParam;
    *size = static_cast<int32_t>(total);
    return kErrNone;
}

VYStatus TIFF_CBandCompress(TIFFCompressorGlobals* g, CodecCompressParams* p) {
    if (!p) return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc) progress.progressProc(kCodecProgressOpen, 0, progress.progressRefCon);
    // From here on errors are collected in err instead of returned, so that the close call below
    // matches the open call on failure too.
    VYStatus err = kErrNone;
    const PixMap& pm = p->srcPixMap;
    int64_t leftBytes = 0;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    if (pm.pixelSize < 0 || pm.pixelSize > 64 || !LeftBytes(pm.pixelSize, pm.bounds.left, &leftBytes) ||
        !pm.baseAddr || !p->imageDescription)
        err = kErrParam;
    if (err == kErrNone) {
        // The source must hold every pixel of the band's rows.
        ImageDescriptionFields f{};
        err = GetImageDescriptionFields(p->imageDescription, &f);
        // Bits are rounded up to whole bytes: 10 pixels of 1 bit read 2 bytes.
        const int64_t rowRead = (int64_t{f.width} * pm.pixelSize + 7) / 8;
        if (err == kErrNone && (rowBytes <= 0 || rowRead + leftBytes > rowBytes ||
                             f.width > int64_t{pm.bounds.right} - pm.bounds.left))
            err = kErrParam;
    }
    if (err == kErrNone) {
        const uint8_t* first = reinterpret_cast<const uint8_t*>(pm.baseAddr) +
                               static_cast<ptrdiff_t>(pm.bounds.top) * rowBytes + leftBytes;
        err = CompressBand(g, p, first, rowBytes);
    }
    // A failed image leaves nothing behind for the next one.
    if (err != kErrNone) DisposeDirectories(g);
    if (progress.progressProc) progress.progressProc(kCodecProgressClose, 0, progress.progressRefCon);
    return err;
}

VYStatus TIFF_CBuildExifDirectory(TIFFCompressorGlobals* g, ImageDescriptionHandle desc,
                                         Handle* directory) {
    if (!desc || !directory) return kErrParam;
    *directory = nullptr;
    // Not while an image is being written: its directories and output stay as they are.
    if (g->layoutFrozen || g->directoryChain) return kErrParam;
    uint32_t overhead = 0;
    if (VYStatus err = getMaxTIFFDirectoryOverhead(g, &overhead)) return err;
    Handle h = NewHandleClear(static_cast<Size>(overhead));
    if (!h) return MemErrorOr(kErrMemFull);
    // StartOutput keeps the raw pointer *h, so the block must not move while the directories are
    // written.
    HLock(h);
    StartOutput(g, *h, static_cast<int32_t>(overhead), nullptr, 0);
    // Exif mode passes depth code 0 and skips the pixel setup, so no image fields or strips are
    // made.
    VYStatus err = PrepareTIFF(g, desc, 0, false, false, true);
    if (err == kErrNone) err = WriteHeaderAndDirectories(g);
    // Needed after success as well as failure: a layout left frozen would make the next image or
    // Exif call fail.
    DisposeDirectories(g);
    HUnlock(h);
    if (err == kErrNone) {
        // The handle was sized by the upper estimate and is now cut to the bytes written, once it
        // is unlocked.
        SetHandleSize(h, static_cast<Size>(g->output.bytesWritten));
        err = MemError();
    }
    // The cursor still points into the handle, which now goes to the caller or is disposed of.
    g->output = TIFFOutputCursor{};
    if (err != kErrNone) {
        DisposeHandle(h);
        return err;
    }
    *directory = h;
    return kErrNone;
}
