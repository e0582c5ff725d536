#include "codecs/image/png/png_compress_routines.h"

#include <cstdlib>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/png/png_decompress_routines.h"
#include "codecs/image/png/png_decompressor.h"
#include "codecs/image/png/png_format.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/memory/memory.h"

namespace {

struct Layout {
    uint32_t colorType, bitDepth, channels, mode;
};

// The PNG layout of a source format; false for a format the compressor does not take.
bool LayoutOf(OSType format, int16_t depth, Layout* l) {
    switch (format) {
        case 1:
        case 33:
            *l = {0, 1, 1, 1};
            return true;
        case 2:
        case 4:
        case 8:
            *l = {3, format, 1, 0};
            return true;
        case 24:
            *l = {2, 8, 3, 2};
            return true;
        case 32:
            *l = depth == 24 ? Layout{2, 8, 3, 2} : Layout{6, 8, 4, 3};
            return true;
        case 34:
        case 36:
        case 40:
            *l = {0, format - 32, 1, 1};
            return true;
        case kPNGFormatB16G:
            *l = {0, 16, 1, 0};
            return true;
        case kPNGFormatB32A:
            *l = {4, 16, 2, 5};
            return true;
        case kPNGFormatB48R:
            *l = {2, 16, 3, 0};
            return true;
        case kPNGFormatB64A:
            *l = {6, 16, 4, 4};
            return true;
        default:
            return false;
    }
}

// The byte offset of `left` pixels of `pixelSize` bits; false for a size the compressor does not read.
bool LeftBytes(int16_t pixelSize, int64_t left, int64_t* bytes) {
    switch (pixelSize) {
        case 1:
            *bytes = left >> 3;
            return true;
        case 2:
            *bytes = left >> 2;
            return true;
        case 4:
            *bytes = left >> 1;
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

// The filtered bytes of every row of the image, interlaced or not.
uint64_t FilteredBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool interlaced) {
    if (!interlaced) return uint64_t{height} * ((uint64_t{width} * bitsPerPixel + 7) / 8 + 1);
    uint64_t total = 0;
    for (uint32_t pass = 0; pass < 7; ++pass) {
        PNGAdam7Pass p{};
        GetAdam7InfoForPass(pass, &p);
        if (width <= p.startColumn || height <= p.startRow) continue;
        const uint64_t pixels = (width - p.startColumn + p.columnStep - 1) / p.columnStep;
        const uint64_t rows = (height - p.startRow + p.rowStep - 1) / p.rowStep;
        total += rows * ((pixels * bitsPerPixel + 7) / 8 + 1);
    }
    return total;
}

// Hands the filtered row to the deflater, writing every full output buffer as an IDAT chunk.
VYStatus Deflate(PNGCompressorGlobals* g, PNGWriteState* w, uint32_t length) {
    g->nextIn = g->filteredRow;
    g->availIn = length;
    while (g->availIn > 0) {
        g->nextOut = g->outputBuffer + g->bytesPending;
        g->availOut = kPNGOutputBufferSize - g->bytesPending;
        Boolean finished = 0;
        if (VYStatus err = DataCodecCompressPartial(g->zlib, &g->nextIn, &g->availIn, &g->totalIn, &g->nextOut,
                                                 &g->availOut, &g->totalOut, 0, &finished))
            return err;
        g->bytesPending = static_cast<uint32_t>(static_cast<uint8_t*>(g->nextOut) - g->outputBuffer);
        if (g->availOut == 0) {
            if (VYStatus err = WriteChunk(w, kPNGChunkIDAT, g->outputBuffer, kPNGOutputBufferSize, nullptr, 0))
                return err;
            g->bytesPending = 0;
        }
    }
    return kErrNone;
}

VYStatus Finish(PNGCompressorGlobals* g, PNGWriteState* w) {
    Boolean finished = 0;
    while (!finished) {
        g->nextIn = nullptr;
        g->availIn = 0;
        g->nextOut = g->outputBuffer + g->bytesPending;
        g->availOut = kPNGOutputBufferSize - g->bytesPending;
        if (VYStatus err = DataCodecCompressPartial(g->zlib, &g->nextIn, &g->availIn, &g->totalIn, &g->nextOut,
                                                 &g->availOut, &g->totalOut, 1, &finished))
            return err;
        g->bytesPending = static_cast<uint32_t>(static_cast<uint8_t*>(g->nextOut) - g->outputBuffer);
        if (g->bytesPending > 0) {
            if (VYStatus err = WriteChunk(w, kPNGChunkIDAT, g->outputBuffer, g->bytesPending, nullptr, 0))
                return err;
            g->bytesPending = 0;
        }
    }
    return kErrNone;
}

VYStatus WriteImage(PNGCompressorGlobals* g, PNGWriteState* w, OSType sourceFormat,
                 ImageDescriptionHandle desc) {
    if (VYStatus err = WriteBytes(w, kPNGSignature, 8)) return err;
    if (VYStatus err = WritePreImageChunks(g, sourceFormat, w, nullptr, desc)) return err;
    if (g->interlace > 1) return kErrParam;
    const uint32_t passes = g->interlace ? 7 : 1;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        PNGAdam7Pass p{0, 0, 1, 1};
        if (g->interlace) GetAdam7InfoForPass(pass, &p);
        if (g->height <= p.startRow || g->width <= p.startColumn) continue;
        // B becomes the previous row, cleared; A the current one.
        std::memset(g->previousRow, 0, g->fullRowBytes);
        g->rowPixels = (g->width - p.startColumn + p.columnStep - 1) / p.columnStep;
        g->rowBytes = static_cast<uint32_t>((uint64_t{g->rowPixels} * g->bitsPerPixel + 7) / 8);
        for (uint32_t row = p.startRow; row < g->height; row += p.rowStep) {
            const auto* source =
                reinterpret_cast<const uint8_t*>(g->sourceStart) + size_t{row} * g->sourceRowBytes;
            if (VYStatus err =
                    TranslateOrvanePixelsToPNGPixels(g, source, p.startColumn, p.columnStep, g->currentRow))
                return err;
            if (VYStatus err = ChooseAndApplyFilterToRow(g, g->currentRow, g->previousRow, g->filteredRow))
                return err;
            if (VYStatus err = Deflate(g, w, g->rowBytes + 1)) return err;
            std::swap(g->currentRow, g->previousRow);
        }
    }
    if (VYStatus err = Finish(g, w)) return err;
    return WriteChunk(w, kPNGChunkIEND, nullptr, 0, nullptr, 0);
}

}  // namespace

VYStatus PNG_COpen(PNGCompressorGlobals*, ComponentInstance self) {
    PNGCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->filterSetting = kPNGFilterBest;
    return kErrNone;
}

VYStatus PNG_CClose(PNGCompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->zlib) CloseComponent(g->zlib);
    std::free(g->workArea);
    if (g->colorProfile) DisposeHandle(g->colorProfile);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus PNG_CVersion(PNGCompressorGlobals*) {
    return static_cast<VYStatus>(kPNGCodecVersion);
}

VYStatus PNG_CGetCodecInfo(PNGCompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kPNGCodecInfoID, info);
}

VYStatus PNG_CGetCompressionTime(PNGCompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                        CodecQ* spatial, CodecQ* temporal, uint32_t* time) {
    return StillCompressionTime(0, spatial, temporal, time);
}

VYStatus PNG_CBusy(PNGCompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus PNG_CPreCompress(PNGCompressorGlobals* g, CodecCompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const OSType source = StillSourceFormat(p->srcPixMap);
    if (VYStatus err = StillWantedSource(f.depth, source, p)) return err;
    CodecCapabilities* caps = p->capabilities;
    caps->extendWidth = caps->extendHeight = 0;
    caps->bandMin = f.height;
    caps->bandInc = 0;
    if (g->firstSourceFormat == 0) g->firstSourceFormat = source;
    return kErrNone;
}

VYStatus PNG_CGetMaxCompressionSize(PNGCompressorGlobals* g, PixMapHandle src, const Rect* srcRect,
                                           int16_t depth, CodecQ, int32_t* size) {
    if (!size || !srcRect) return kErrParam;
    const OSType source = src && *src ? StillSourceFormat(**src) : 0;
    const uint32_t bits = StillCompressedBitsPerPixel(depth, source);
    if (bits == 0) return kErrCodecNothingToBlit;
    int32_t measure = 0;
    if (VYStatus err = WritePreImageChunks(g, source, nullptr, &measure, nullptr)) return err;
    const int64_t width = int64_t{srcRect->right} - srcRect->left;
    const int64_t height = int64_t{srcRect->bottom} - srcRect->top;
    if (width <= 0 || height <= 0) return kErrParam;
    const int64_t b = height * ((width * bits + 3) / 8);
    const int64_t estimate = measure + b + b / 100 + 12 + 2068;
    // Never less than the worst case: every filtered row (of the passes when interlaced) in stored deflate
    // blocks, one IDAT chunk per 8192 bytes of them, the chunks around the image data and IEND.
    const uint64_t rows =
        FilteredBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits, g->interlace == 1);
    const uint64_t deflated = rows + ((rows + 7) >> 3) + ((rows + 63) >> 6) + 5 + 6;
    const uint64_t worst = 8 + static_cast<uint64_t>(measure) + deflated +
                           (deflated + kPNGOutputBufferSize - 1) / kPNGOutputBufferSize * 12 + 12;
    const uint64_t answer = std::max<uint64_t>(static_cast<uint64_t>(estimate), worst);
    if (answer > 0x7FFFFFFF) return kErrParam;
    *size = static_cast<int32_t>(answer);
    return kErrNone;
}

VYStatus PNG_CBandCompress(PNGCompressorGlobals* g, CodecCompressParams* p) {
    if (!p) return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc) progress.progressProc(0, 0, progress.progressRefCon);
    ImageDescriptionFields f{};
    VYStatus err = GetImageDescriptionFields(p->imageDescription, &f);
    const PixMap& pm = p->srcPixMap;
    OSType source = StillSourceFormat(pm);
    if (source == 32 && f.depth == 24) source = 24;
    // The first source pixel, and a source that holds every row and pixel the image reads.
    int64_t leftBytes = 0;
    if (err == kErrNone && !LeftBytes(pm.pixelSize, pm.bounds.left, &leftBytes)) err = kErrParam;
    const int32_t srcRowBytes = VYGetPixMapPtrRowBytes(&pm);
    if (err == kErrNone) {
        const int64_t rowRead = (int64_t{f.width} * pm.pixelSize + 7) / 8;
        if (!pm.baseAddr || srcRowBytes <= 0 || f.height > int64_t{pm.bounds.bottom} - pm.bounds.top ||
            f.width > int64_t{pm.bounds.right} - pm.bounds.left || rowRead + leftBytes > srcRowBytes)
            err = kErrParam;
    }
    if (err == kErrNone) {
        g->sourceStart = pm.baseAddr + leftBytes;
        g->sourceRowBytes = static_cast<uint32_t>(srcRowBytes);
    }
    if (err == kErrNone && (p->conditionFlags & kCodecConditionFirstBand))
        StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize, 0);
    if (err == kErrNone) {
        g->nextIn = g->nextOut = nullptr;
        g->availIn = g->totalIn = g->availOut = g->totalOut = 0;
        err = OpenADefaultComponent(FourCC("dcom"), FourCC("zlib"), &g->zlib);
    }
    if (err == kErrNone) {
        g->width = static_cast<uint32_t>(f.width);
        g->height = static_cast<uint32_t>(f.height);
        g->translationMode = 0;
        Layout l{};
        if (f.width <= 0 || f.height <= 0) {
            err = kErrParam;
        } else if (!LayoutOf(source, f.depth, &l)) {
            err = kErrCodecNothingToBlit;
        } else {
            g->colorType = l.colorType;
            g->bitDepth = l.bitDepth;
            g->channels = l.channels;
            g->translationMode = l.mode;
            g->compressionMethod = g->filterMethod = 0;
            g->bitsPerPixel = l.bitDepth * l.channels;
            g->filterOffset = g->bitsPerPixel / 8 ? g->bitsPerPixel / 8 : 1;
            g->fullRowBytes = static_cast<uint32_t>((uint64_t{g->width} * g->bitsPerPixel + 7) / 8);
            g->fullRowBytesPlus1 = g->fullRowBytes + 1;
            const uint32_t rowBuffer = (g->fullRowBytes + 3) & ~3u;
            const uint32_t size = 2 * rowBuffer + ((g->fullRowBytes + 4) & ~3u) + kPNGOutputBufferSize;
            if (size != g->workAreaSize) {
                std::free(g->workArea);
                g->workArea = static_cast<uint8_t*>(std::malloc(size));
                g->workAreaSize = g->workArea ? size : 0;
            }
            if (!g->workArea) {
                err = kErrMemFull;
            } else {
                g->currentRow = g->workArea;
                g->previousRow = g->workArea + rowBuffer;
                g->filteredRow = g->workArea + 2 * rowBuffer;
                g->outputBuffer = g->filteredRow + ((g->fullRowBytes + 4) & ~3u);
                g->bytesPending = 0;
                g->lastAdaptiveFilter = 0;
            }
        }
    }
    PNGWriteState w;
    w.start = w.cursor = p->data;
    w.size = p->bufferSize;
    w.flush = p->flushProcRecord.flushProc;
    w.flushRefCon = p->flushProcRecord.flushRefCon;
    w.g = g;
    if (err == kErrNone) err = WriteImage(g, &w, source, p->imageDescription);
    if (g->zlib) {
        CloseComponent(g->zlib);
        g->zlib = nullptr;
    }
    if (err == kErrNone && w.flush) {
        if (w.flush(w.start, static_cast<int32_t>(w.cursor - w.start), w.flushRefCon) != kErrNone)
            err = kErrCodecAborted;
        w.cursor = w.start;
    }
    if (err == kErrNone && (p->conditionFlags & kCodecConditionLastBand)) {
        StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize,
                  static_cast<uint32_t>(w.total));
        p->similarity = 0;
    }
    if (progress.progressProc) progress.progressProc(2, 0, progress.progressRefCon);
    return err;
}
