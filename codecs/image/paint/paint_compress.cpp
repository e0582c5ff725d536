// The paint compressor's routines: the page's geometry fixed by the first PreCompress, and the page of
// PackBits rows with zero padding to 576 x 720.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/paint/paint_codec.h"
#include "codecs/image/paint/paint_routines.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/packbits.h"
#include "host/icm/image_description.h"

// Turns a 1-bit image into a fixed page of 576 x 720 pixels, packed row by row with PackBits.
// PreCompress must come first: it takes the source's size from the image description, stores the
// geometry in the globals and rewrites the description to the page size. BandCompress then crops
// or zero-pads each row to that geometry, adds empty rows down to the page's end and, on the last
// band, records the data size. The geometry is set once per instance, so later calls keep the
// first source size.
VYStatus OrvanePaint_COpen(PaintCompressorGlobals*, ComponentInstance self) {
    PaintCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

// Null globals succeed, as there is nothing to dispose of.
VYStatus OrvanePaint_CClose(PaintCompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus OrvanePaint_CVersion(PaintCompressorGlobals*) {
    return static_cast<VYStatus>(kPaintCodecVersion);
}

VYStatus OrvanePaint_CGetCodecInfo(PaintCompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kPaintCodecInfoID, info);
}

VYStatus OrvanePaint_CBusy(PaintCompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus OrvanePaint_CGetCompressionTime(PaintCompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                                CodecQ* spatialQuality, CodecQ* temporalQuality,
                                                uint32_t* time) {
    return StillCompressionTime(1024, spatialQuality, temporalQuality, time);
}

VYStatus OrvanePaint_CGetMaxCompressionSize(PaintCompressorGlobals*, PixMapHandle, const Rect*,
                                                   int16_t, CodecQ, int32_t* size) {
    if (size) *size = kPaintMaxCompressedSize;
    return kErrNone;
}

VYStatus OrvanePaint_CPreCompress(PaintCompressorGlobals* g, CodecCompressParams* p) {
    if (!p) return kErrParam;
    ImageDescriptionFields fields{};
    const VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields);
    // Filled in before the error is returned, so a caller with an unreadable description still
    // gets the pixel size, with a band height of 0.
    if (p->capabilities) {
        p->capabilities->wantedPixelSize = 1;
        p->capabilities->bandMin = p->capabilities->bandInc = err == kErrNone ? fields.height : 0;
    }
    if (err) return err;
    // Runs once because the stores below overwrite the description: reading it again would give
    // 576 x 720 in place of the source's size.
    if (!g->geometrySet) {
        g->geometrySet = true;
        g->width = static_cast<int16_t>(std::clamp<int32_t>(fields.width, 0, kPaintPageWidth));
        g->height = static_cast<int16_t>(std::clamp<int32_t>(fields.height, 0, kPaintPageHeight));
        g->sourceRowBytes = static_cast<int16_t>((g->width + 7) / 8);
        const int rest = g->width % 8;
        // Keeps the pixels of the last byte that lie inside the width, leftmost in the high bit.
        // Width 13 takes 2 bytes with 5 pixels in the second, so the mask is 0xFF shifted left by
        // 3, 0xF8.
        g->lastByteMask = rest == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - rest));
        StoreBE16(*p->imageDescription + kIDWidth, kPaintPageWidth);
        StoreBE16(*p->imageDescription + kIDHeight, kPaintPageHeight);
    }
    return kErrNone;
}

VYStatus OrvanePaint_CBandCompress(PaintCompressorGlobals* g, CodecCompressParams* p) {
    if (!p) return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc) progress.progressProc(0, 0, progress.progressRefCon);
    auto* out = reinterpret_cast<uint8_t*>(p->data);
    uint8_t* const first = out;
    const PixMap& src = p->srcPixMap;
    const int32_t srcRowBytes = VYGetPixMapPtrRowBytes(&src);
    // The source's first pixel is at its base address; rows and bytes past its bounds read as zero.
    const int32_t srcRows = std::max<int32_t>(0, int32_t{src.bounds.bottom} - src.bounds.top);
    // Computed in 64 bits so that extreme bounds cannot overflow; a pixel size below 1 counts as
    // 1.
    const int64_t srcBits =
        (int64_t{src.bounds.right} - src.bounds.left) * std::max<int16_t>(src.pixelSize, 1);
    // Never more than one source row's stride, and 0 when the bounds or the stride are negative.
    const int32_t srcBytes =
        static_cast<int32_t>(std::clamp<int64_t>((srcBits + 7) / 8, 0, std::max(srcRowBytes, 0)));
    const auto* source = reinterpret_cast<const uint8_t*>(src.baseAddr);
    const int32_t bytesPerRow = g->sourceRowBytes;
    // With no output buffer nothing is written, and the size recorded below is 0.
    if (out != nullptr) {
        uint8_t row[kPaintRowBytes] = {};
        for (int32_t y = 0; y < g->height; ++y) {
            // Cleared for each row, so bytes the source does not supply are zero and not left over
            // from the row before.
            std::memset(row, 0, sizeof(row));
            if (source != nullptr && y < srcRows && srcRowBytes > 0)
                std::memcpy(row, source + static_cast<ptrdiff_t>(y) * srcRowBytes,
                            static_cast<size_t>(std::min(bytesPerRow, srcBytes)));
            // Clears the bits right of the image's width, which may hold anything in the source.
            // The test keeps a zero-width image from indexing before the row.
            if (bytesPerRow > 0) row[bytesPerRow - 1] &= g->lastByteMask;
            out += VYPackBitsRow(row, static_cast<size_t>(bytesPerRow), out);
            // Fills the row up to 72 bytes with zeros. A negative PackBits count n repeats the
            // next byte 1 - n times, so 2 source bytes give -69 and 70 zeros. With 71 bytes the
            // count is 0, one literal byte, and a full row needs no tail.
            if (bytesPerRow < kPaintRowBytes) {
                *out++ = static_cast<uint8_t>(bytesPerRow - 71);
                *out++ = 0x00;
            }
        }
        // Each row below the image is two bytes: 0xB9 is -71 as a signed count, which repeats the
        // zero 72 times. An image 700 rows high gets 20 such rows, 40 bytes.
        for (int32_t y = g->height; y < kPaintPageHeight; ++y) {
            *out++ = 0xB9;
            *out++ = 0x00;
        }
    }
    // The size covers what this call wrote, which is the full page because each call writes all
    // 720 rows.
    if (p->conditionFlags & kCodecConditionLastBand) {
        if (p->imageDescription && *p->imageDescription)
            StoreBES32(*p->imageDescription + kIDDataSize, static_cast<int32_t>(out - first));
        p->similarity = 0;
    }
    if (progress.progressProc) progress.progressProc(2, 0, progress.progressRefCon);
    return kErrNone;
}
