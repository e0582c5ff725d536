// The paint decompressor's routines: PreDecompress and the page of PackBits rows.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/paint/paint_codec.h"
#include "codecs/image/paint/paint_routines.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"

namespace {

// Unpacks a page of PackBits rows into a destination pixmap. PreDecompress makes the image height
// the band size, so that one BandDecompress call covers the page. That call works out which rows
// and bytes fall inside the pixmap and hands PaintDecodePage a cursor and a window of readable
// bytes. For each row PaintDecodePage calls the data-loading procedure, when there is one, moves
// the window to match, and has DecodeRow unpack into a 72-byte buffer whose visible part is then
// copied out.
constexpr int32_t kRowRequest = 128;

bool Within(Ptr p, const PaintDataWindow& w) {
    // Compared as integers, since the cursor may belong to another block than the window. A cursor
    // equal to the limit still passes, and DecodeRow then reports bad data because it has no byte
    // to read.
    const auto at = reinterpret_cast<uintptr_t>(p);
    return w.base != nullptr && at >= reinterpret_cast<uintptr_t>(w.base) &&
           at <= reinterpret_cast<uintptr_t>(w.limit);
}

// One row's codes into 72 bytes; a count of -128 is a run of 129. The codes must end exactly at the
// row's end and lie before the window's limit.
VYStatus DecodeRow(Ptr* cursor, Ptr limit, uint8_t* row) {
    const auto* s = reinterpret_cast<const uint8_t*>(*cursor);
    const auto* end = reinterpret_cast<const uint8_t*>(limit);
    int32_t o = 0;
    while (o < kPaintRowBytes) {
        if (s >= end) return kErrCodecBadData;
        // Read as signed: 0x02 copies the next 3 bytes, while 0xFE is -2 and repeats the next byte
        // 3 times.
        const int32_t code = static_cast<int8_t>(*s++);
        if (code >= 0) {
            const int32_t count = code + 1;
            // Room in the row and bytes left are both checked before the copy, so neither the row
            // buffer nor the window is overrun.
            if (count > kPaintRowBytes - o || count > end - s) return kErrCodecBadData;
            std::memcpy(row + o, s, static_cast<size_t>(count));
            s += count;
            o += count;
        } else {
            // A code of -128 asks for 129 bytes, more than a row holds, so it ends in bad data.
            const int32_t count = 1 - code;
            if (count > kPaintRowBytes - o || s >= end) return kErrCodecBadData;
            std::memset(row + o, *s++, static_cast<size_t>(count));
            o += count;
        }
    }
    *cursor = reinterpret_cast<Ptr>(const_cast<uint8_t*>(s));
    // The cursor has moved past the row by now; the error returns above leave it at the row's
    // start.
    return kErrNone;
}

}  // namespace

VYStatus PaintDecodePage(Ptr* cursor, PaintDataWindow* window, const ICMDataProcRecord* dataProc, uint8_t* dst,
                      int32_t rowBytes, int32_t rowsInside, int32_t bytesInside) {
    uint8_t row[kPaintRowBytes];
    const int32_t copy = std::clamp<int32_t>(bytesInside, 0, kPaintRowBytes);
    // Runs over the whole page height even where nothing is stored, so the cursor ends just past
    // the page's data.
    for (int32_t y = 0; y < kPaintPageHeight; ++y) {
        if (dataProc != nullptr && dataProc->dataProc != nullptr) {
            const VYStatus err = dataProc->dataProc(cursor, kRowRequest, dataProc->dataRefCon);
            if (err == kErrNone) {
                // The procedure may have moved the data: what it made available starts at the cursor.
                if (*cursor == nullptr) return kErrCodecBadData;
                if (Within(*cursor, *window)) {
                    // With 50 bytes left after the cursor the limit moves out to 128; a window
                    // that already reaches further is not cut.
                    if (window->limit - *cursor < kRowRequest) window->limit = *cursor + kRowRequest;
                } else {
                    *window = PaintDataWindow{*cursor, *cursor + kRowRequest};
                }
            } else if (err != kErrEOF) {
                // End of file does not come here: the rows that remain are decoded from bytes
                // already in the window.
                return err;
            }
        }
        if (!Within(*cursor, *window)) return kErrCodecBadData;
        if (VYStatus err = DecodeRow(cursor, window->limit, row)) return err;
        if (dst != nullptr && y < rowsInside && copy > 0)
            std::memcpy(dst + static_cast<ptrdiff_t>(y) * rowBytes, row, static_cast<size_t>(copy));
    }
    return kErrNone;
}

VYStatus OrvanePaint_DOpen(PaintDecompressorGlobals*, ComponentInstance self) {
    PaintDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus OrvanePaint_DClose(PaintDecompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus OrvanePaint_DVersion(PaintDecompressorGlobals*) {
    return static_cast<VYStatus>(kPaintCodecVersion);
}

VYStatus OrvanePaint_DGetCodecInfo(PaintDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kPaintCodecInfoID, info);
}

VYStatus OrvanePaint_DBusy(PaintDecompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus OrvanePaint_DGetCompressedImageSize(PaintDecompressorGlobals*, ImageDescriptionHandle, Ptr,
                                                    int32_t, ICMDataProcRecord*, int32_t*) {
    return kErrCodecUnimplemented;
}

VYStatus OrvanePaint_DPreDecompress(PaintDecompressorGlobals*, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return kErrNone;
    ImageDescriptionFields fields{};
    const int16_t height =
        GetImageDescriptionFields(p->imageDescription, &fields) == kErrNone ? fields.height : 0;
    CodecCapabilities* caps = p->capabilities;
    caps->flags = 0;
    caps->wantedPixelSize = 1;
    caps->extendWidth = 8;
    caps->extendHeight = 0;
    // BandDecompress decodes a full page from the start of the data and takes no notice of the
    // band's lines, so the band has to be the whole image.
    caps->bandMin = caps->bandInc = height;
    return kErrNone;
}

VYStatus OrvanePaint_DBandDecompress(PaintDecompressorGlobals*, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc) progress.progressProc(0, 0, progress.progressRefCon);
    Ptr const start = p->data;
    const PixMap& pm = p->dstPixMap;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const int32_t dx = p->dstRect.left - pm.bounds.left, dy = p->dstRect.top - pm.bounds.top;
    VYStatus err = pm.baseAddr == nullptr || rowBytes <= 0 || dx < 0 || dy < 0 ? kErrParam : kErrNone;
    // On a bad destination the decoding is left out, but the completion and the closing progress
    // call below still happen.
    if (err == kErrNone) {
        // Only what lies inside the destination's pixels is written.
        const int32_t skip = dx / 8;
        const int32_t rowsInside = std::max<int32_t>(0, int32_t{pm.bounds.bottom} - p->dstRect.top);
        const int64_t bitsInRow =
            (int64_t{pm.bounds.right} - pm.bounds.left) * std::max<int16_t>(pm.pixelSize, 1);
        // For bounds 100 pixels wide at 1 bit, 13 bytes hold pixels; with rowBytes 16 and a skip
        // of 2, 11 remain.
        const int32_t bytesInside = static_cast<int32_t>(
            std::max<int64_t>(0, std::min<int64_t>(rowBytes, (bitsInRow + 7) / 8) - skip));
        uint8_t* dst = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(dy) * rowBytes + skip;
        // Without a data-loading procedure the page lies in the buffer, and never past its size (the
        // description's data size when the parameters give none).
        int32_t size = p->bufferSize;
        ImageDescriptionFields fields{};
        if (size <= 0 && GetImageDescriptionFields(p->imageDescription, &fields) == kErrNone)
            size = fields.dataSize;
        // With a null start the window is empty and Within refuses it, unless the procedure
        // supplies a cursor.
        PaintDataWindow window{start, start != nullptr ? start + std::max<int32_t>(size, 0) : nullptr};
        Ptr cursor = start;
        err = PaintDecodePage(&cursor, &window, &p->dataProcRecord, dst, rowBytes, rowsInside, bytesInside);
    }
    ICMDecompressComplete(p->sequenceID, err, 3, &p->completionProcRecord);
    p->data = start;
    if (progress.progressProc) progress.progressProc(2, 0, progress.progressRefCon);
    return err;
}
