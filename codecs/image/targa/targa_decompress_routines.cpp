// The Targa decompressor's routines: the reader of the compressed data, PreDecompress, and BandDecompress
// with its verbatim and run-length rows.
#include "codecs/image/targa/targa_decompress_routines.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/targa/targa_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

OSErr Take(TargaDecompressorGlobals* g, int64_t n, const uint8_t** at) {
    return StillReaderTake(&g->reader, n, at);
}

// Bytes of one stored pixel at a description depth; 0 for a depth the codec does not draw.
int StoredBytes(int16_t depth) {
    switch (depth) {
        case 8:
        case 40:
            return 1;
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

// The destination pixel size a description depth is drawn into.
int16_t WantedSize(int16_t depth) {
    return depth == 8 || depth == 40 ? static_cast<int16_t>(depth) : depth == 16 ? 16 : 32;
}

// Where finished rows go and how they are turned into destination pixels.
struct RowWriter {
    int16_t depth;
    int stored;
    int32_t width;
    int32_t height;
    bool reversed;
    uint8_t* first;  // destination row of image row 0
    int32_t rowBytes;
    bool bottomUp;
    int32_t rowsInside;     // rows of the pixel map from the first destination row down
    int32_t columnsInside;  // pixels of the pixel map from the first destination pixel right
    int32_t written = 0;    // stored rows finished

    // Converts the buffer's width pixels and writes them to the next row; true once the last row is done.
    bool Finish(uint8_t* buffer) {
        const int s = stored;
        if (reversed) {
            for (int32_t i = 0; i < width / 2; ++i) {
                uint8_t* a = buffer + static_cast<ptrdiff_t>(i) * s;
                uint8_t* b = buffer + static_cast<ptrdiff_t>(width - 1 - i) * s;
                for (int k = 0; k < s; ++k)
                    std::swap(a[k], b[k]);
            }
        }
        const int32_t row = bottomUp ? height - 1 - written : written;
        ++written;
        // Only the rows and columns that lie inside the pixel map are written.
        if (row >= 0 && row < rowsInside) {
            uint8_t* d = first + static_cast<ptrdiff_t>(row) * rowBytes;
            const int32_t n = std::min(width, columnsInside);
            switch (depth) {
                case 8:
                    std::memcpy(d, buffer, static_cast<size_t>(n));
                    break;
                case 40:
                    for (int32_t x = 0; x < n; ++x)
                        d[x] = static_cast<uint8_t>(255 - buffer[x]);
                    break;
                case 16:
                    for (int32_t x = 0; x < n; ++x)
                        StoreBE16(d + 2 * x, LoadLE16(buffer + 2 * x));
                    break;
                case 24:
                    for (int32_t x = 0; x < n; ++x) {
                        const uint8_t* p = buffer + 3 * static_cast<ptrdiff_t>(x);
                        StoreBE32(d + 4 * x, 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
                    }
                    break;
                default:  // 32: blue, green, red, alpha
                    for (int32_t x = 0; x < n; ++x)
                        StoreBE32(d + 4 * x, LoadLE32(buffer + 4 * static_cast<ptrdiff_t>(x)));
                    break;
            }
        }
        return written >= height;
    }
};

OSErr DecodeRows(TargaDecompressorGlobals* g, RowWriter* w, bool runLength, uint8_t* buffer) {
    const int s = w->stored;
    if (!runLength) {
        while (w->written < w->height) {
            const uint8_t* at = nullptr;
            if (OSErr err = Take(g, int64_t{w->width} * s, &at)) return err;
            std::memcpy(buffer, at, static_cast<size_t>(w->width) * s);
            if (w->Finish(buffer)) break;
        }
        return noErr;
    }
    uint8_t* pos = buffer;
    int32_t left = w->width;
    auto rowFull = [&]() {
        const bool done = w->Finish(buffer);
        pos = buffer;
        left = w->width;
        return done;
    };
    while (w->written < w->height) {
        const uint8_t* header = nullptr;
        if (OSErr err = Take(g, 1, &header)) return err;
        int32_t count = (*header & 0x7F) + 1;
        if (*header & 0x80) {
            const uint8_t* pixel = nullptr;
            if (OSErr err = Take(g, s, &pixel)) return err;
            uint8_t value[4];
            std::memcpy(value, pixel, static_cast<size_t>(s));
            while (count > 0) {
                const int32_t n = std::min(count, left);
                for (int32_t i = 0; i < n; ++i, pos += s)
                    std::memcpy(pos, value, static_cast<size_t>(s));
                left -= n;
                count -= n;
                if (left == 0 && rowFull()) return noErr;
            }
        } else {
            while (count > 0) {
                const int32_t n = std::min(count, left);
                const uint8_t* at = nullptr;
                if (OSErr err = Take(g, int64_t{n} * s, &at)) return err;
                std::memcpy(pos, at, static_cast<size_t>(n) * s);
                pos += static_cast<ptrdiff_t>(n) * s;
                left -= n;
                count -= n;
                if (left == 0 && rowFull()) return noErr;
            }
        }
    }
    return noErr;
}

}  // namespace

ComponentResult Targa_DOpen(TargaDecompressorGlobals*, ComponentInstance self) {
    TargaDecompressorGlobals* g = nullptr;
    if (OSErr err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return noErr;
}

ComponentResult Targa_DClose(TargaDecompressorGlobals* g, ComponentInstance self) {
    if (!g) return noErr;
    DisposeComponentGlobals(g, self);
    return noErr;
}

ComponentResult Targa_DVersion(TargaDecompressorGlobals*) {
    return static_cast<ComponentResult>(kTargaCodecVersion);
}

ComponentResult Targa_DGetCodecInfo(TargaDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kTargaDecompressorInfoID, info);
}

ComponentResult Targa_DBusy(TargaDecompressorGlobals*, ImageSequence) {
    return 0;
}

ComponentResult Targa_DGetCompressedImageSize(TargaDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                              ICMDataProcRecord*, int32_t*) {
    return kErrCodecUnimplemented;
}

ComponentResult Targa_DPreDecompress(TargaDecompressorGlobals*, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return noErr;
    ImageDescriptionFields fields{};
    if (GetImageDescriptionFields(p->imageDescription, &fields) != noErr) return noErr;
    CodecCapabilities* caps = p->capabilities;
    if (StoredBytes(fields.depth)) caps->wantedPixelSize = WantedSize(fields.depth);
    caps->flags = 0;
    caps->extendHeight = 0;
    caps->bandMin = caps->bandInc = fields.height;
    return noErr;
}

ComponentResult Targa_DBandDecompress(TargaDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc) progress.progressProc(0, 0, progress.progressRefCon);
    const PixMap& pm = p->dstPixMap;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const int bpp = pm.pixelSize == 16 ? 2 : pm.pixelSize == 32 ? 4 : 1;
    const int32_t dx = p->dstRect.left - pm.bounds.left, dy = p->dstRect.top - pm.bounds.top;
    ImageDescriptionFields fields{};
    OSErr err = GetImageDescriptionFields(p->imageDescription, &fields);
    const int stored = StoredBytes(fields.depth);
    const int32_t width = fields.width, height = fields.height;
    if (err == noErr && (int64_t{width} * std::max(stored, 1) > INT32_MAX || width < 0))
        err = kErrCodecBadData;
    // The rows are written at the destination's pixel size: a destination of another size is refused.
    if (err == noErr && stored && pm.pixelSize != WantedSize(fields.depth) &&
        !(fields.depth == 40 && pm.pixelSize == 8))
        err = kErrParam;
    if (err == noErr && stored && (dx < 0 || dy < 0)) err = kErrParam;
    Handle rowBuffer = nullptr;
    if (err == noErr) {
        rowBuffer = NewHandle(static_cast<Size>(std::max<int64_t>(int64_t{width} * 4, 1)));
        if (!rowBuffer) err = MemErrorOr(kErrMemFull);
    }
    if (err == noErr) {
        HLock(rowBuffer);
        if (p->conditionFlags & kCodecConditionFirstBand)
            StillReaderBegin(&g->reader, p->data, p->bufferSize, p->dataProcRecord);
        err = StillReaderSeek(&g->reader, 0);  // every band decodes the image from its first byte
    }
    const uint8_t* header = nullptr;
    if (err == noErr) err = Take(g, 18, &header);
    uint8_t descriptor = 0;
    bool runLength = false;
    if (err == noErr) {
        const uint8_t idLength = header[0];
        runLength = (header[2] & 8) != 0;
        const uint32_t mapLength = LoadLE16(header + 5);
        const int entryBytes = std::max(1, (header[7] + 7) / 8);
        descriptor = header[17];
        const uint8_t* skipped = nullptr;
        err = Take(g, idLength, &skipped);
        if (err == noErr && mapLength) err = Take(g, int64_t{mapLength} * entryBytes, &skipped);
    }
    if (err == noErr && stored && width > 0 && height > 0) {
        RowWriter w{};
        w.depth = fields.depth;
        w.stored = stored;
        w.width = width;
        w.height = height;
        w.reversed = (descriptor & 0x10) != 0;
        w.first = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(dy) * rowBytes +
                  static_cast<ptrdiff_t>(dx) * bpp;
        w.rowBytes = rowBytes;
        w.bottomUp = (descriptor & 0x20) == 0;
        w.rowsInside = pm.bounds.bottom - p->dstRect.top;
        w.columnsInside = pm.bounds.right - p->dstRect.left;
        err = DecodeRows(g, &w, runLength, reinterpret_cast<uint8_t*>(*rowBuffer));
    }
    if (progress.progressProc) progress.progressProc(2, 0, progress.progressRefCon);
    if (rowBuffer) DisposeHandle(rowBuffer);
    return err;
}
