/*
 * Turns the entropy-coded MCUs of a JPEG band into pixels, or passes over them. The three band
 * walkers share one scheme: a Walk first settles whether compressed data is requested per MCU row
 * or per MCU, then MCUs are consumed strictly in stream order, drawn or not. JPEGDrawMCU decodes a
 * fully visible MCU straight into the destination and sends a clipped or quarter-size one through
 * the staging buffer. The geometry must be filled before the data plan, and the plan made before
 * the first request.
 */
#include "codecs/jpeg/jpeg_decode.h"

#include <algorithm>
#include <cstring>

#include "codecs/jpeg/jpeg_convert.h"
#include "codecs/jpeg/jpeg_geometry.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// A record whose proc is null counts as no proc at all; the whole stream is then taken to be in
// memory already.
bool HasDataProc(const ICMDataProcRecord* p) {
    return p != nullptr && p->dataProc != nullptr;
}

// In these formats two neighbouring pixels share four bytes and one Cb and Cr, so copies must not
// split a pair.
bool IsPairFormat(OSType f) {
    return f == FourCC("2vuy") || f == FourCC("yuvs") || f == FourCC("yuvu");
}

// Quality feeds only the size estimates in Walk::Plan; it has no effect on the decoded pixels.
SInt32 ClampQuality(SInt32 q) {
    return q < 0 ? 0 : q > 1024 ? 1024 : q;
}

// A data request for `bytes` at the reader's position; kErrCodecAborted when it fails.
VYStatus Request(JPEGDGlobals* g, SInt64 bytes, Ptr* data, const ICMDataProcRecord* proc) {
    // Without a proc this succeeds and leaves *data untouched.
    if (!HasDataProc(proc)) return kErrNone;
    Ptr slot = nullptr;
    const VYStatus err =
        SuckBits(&g->reader, static_cast<int>(std::min<SInt64>(bytes, 0x7FFFFFFF)), &slot, proc);
    // The caller's pointer is replaced even when the request failed.
    if (data != nullptr) *data = slot;
    return err == kErrNone ? kErrNone : kErrCodecAborted;
}

// Quarter size: every fourth pixel of every fourth line of `source`, `width` x `height`
// output pixels. The 4:2:2 formats keep whole pairs: the luma of source pixels 8k and 8k + 4
// with the chroma of the first one's pair.
void Decimate(const UInt8* source, SInt32 sourceRowBytes, UInt8* destination, SInt32 destinationRowBytes,
              SInt32 width, SInt32 height, OSType format) {
    const int bpp = DestinationBytesPerPixel(format);
    for (SInt32 y = 0; y < height; ++y) {
        const UInt8* s = source + static_cast<intptr_t>(4 * y) * sourceRowBytes;
        UInt8* d = destination + static_cast<intptr_t>(y) * destinationRowBytes;
        if (IsPairFormat(format)) {
            const int luma = format == FourCC("2vuy") ? 1 : 0;  // offset of Y0 in a pair
            // Each pass reads 16 source bytes (8 pixels) and writes 4 (2 pixels). An odd width is
            // rounded up: width 3 writes two pairs, 8 bytes.
            for (SInt32 k = 0; 2 * k < width; ++k) {
                const UInt8* a = s + 16 * k;      // pixels 8k, 8k + 1
                const UInt8* b = s + 16 * k + 8;  // pixels 8k + 4, 8k + 5
                d[4 * k + 0] = a[0];
                d[4 * k + 1] = a[1];
                d[4 * k + 2] = a[2];
                d[4 * k + 3] = a[3];
                // Overwrites the second luma just copied. For '2vuy' luma is 1, so byte 3 takes
                // b[1], the Y of pixel 8k + 4; for the other two byte 2 takes b[0].
                d[4 * k + 2 + luma] = b[luma];
            }
        } else {
            for (SInt32 x = 0; x < width; ++x)
                std::memcpy(d + x * bpp, s + 4 * x * bpp, static_cast<size_t>(bpp));
        }
    }
}

}  // namespace

// No callback means success, so callers may report unconditionally. A nonzero answer from the
// callback is a wish to stop.
VYStatus JPEGProgress(const ICMProgressProcRecord* progress, int16_t message, Fixed completion) {
    if (progress == nullptr || progress->progressProc == nullptr) return kErrNone;
    return progress->progressProc(message, completion, progress->progressRefCon);
}

// Copies a rectangle line by line. Sizes are in output pixels, and an empty or negative size
// copies nothing.
void moveRect(const UInt8* source, SInt32 sourceRowBytes, UInt8* destination, SInt32 destinationRowBytes,
              SInt32 width, SInt32 height, OSType format) {
    if (width <= 0 || height <= 0) return;
    // Rounds up to whole pairs, 5 to 6, so the last pixel keeps its chroma; the destination row
    // needs room for that extra pixel.
    if (IsPairFormat(format)) width = (width + 1) & ~1;
    const size_t bytes = static_cast<size_t>(width) * DestinationBytesPerPixel(format);
    for (SInt32 y = 0; y < height; ++y)
        std::memmove(destination + static_cast<intptr_t>(y) * destinationRowBytes,
                     source + static_cast<intptr_t>(y) * sourceRowBytes, bytes);
}

// Works out the byte distances for one MCU at the current scale: step to the next MCU across,
// pitch to the next MCU row. With 16x16 MCUs and 4 bytes per pixel, step is 64 at full size, 128
// doubled and 16 at quarter size.
VYStatus JPEGBandGeometryFor(const JPEGDGlobals* g, SInt32 rowBytes, OSType format, JPEGBandGeometry* geo) {
    if (!JPEGMCUSize(g->mcuShape, &geo->mcuWidth, &geo->mcuHeight)) return kErrParam;
    geo->bytesPerPixel = DestinationBytesPerPixel(format);
    // The scale is 16.16 fixed point: 0x20000 is 2.0 and 0x4000 is 0.25. Any other value draws at
    // full size.
    geo->factor = g->scale == 0x20000 ? 2 : 1;
    geo->quarter = g->scale == 0x4000;
    geo->pitch = rowBytes * geo->mcuHeight;
    geo->step = geo->mcuWidth * geo->bytesPerPixel;
    // At least 16 pixels, as the vector converters' rows want.
    geo->scratchPitch = std::max(16, geo->mcuWidth) * geo->bytesPerPixel;
    // scratchPitch is not divided here, because a quarter-size MCU is first decoded at full size
    // into the staging buffer and thinned out afterwards.
    if (geo->quarter) {
        geo->pitch /= 4;
        geo->step /= 4;
    } else if (geo->factor == 2) {
        geo->pitch *= 2;
        geo->step *= 2;
        geo->scratchPitch *= 2;
    }
    return kErrNone;
}

// Draws columns c0 to c1 and rows r0 to r1 of the next MCU, ends exclusive, counted in unscaled
// pixels from the MCU's corner. `at` is where that corner lands in the output, even if the corner
// itself is clipped. Nonzero means failure.
int JPEGDrawMCU(JPEGDGlobals* g, const JPEGBandGeometry& geo, UInt8* at, SInt32 rowBytes, OSType format,
                int c0, int c1, int r0, int r1) {
    // An invisible MCU must still be consumed, or the following ones would be read from the wrong
    // place in the stream.
    if (c1 <= c0 || r1 <= r0) return skipMB(g, 1);
    const bool whole = c0 == 0 && r0 == 0 && c1 == geo.mcuWidth && r1 == geo.mcuHeight;
    if (whole && !geo.quarter) return getyuvMB(g, at, rowBytes, 0, geo.step, 1);
    UInt8* scratch = g->stagingBuffer;
    // The converters write complete MCUs, so a partly visible one goes to the staging buffer first
    // and the destination outside the visible part stays untouched.
    if (getyuvMB(g, scratch, geo.scratchPitch, 0, geo.step, 1) != 0) return kJPEGMCUFailed;
    const int bpp = geo.bytesPerPixel;
    if (geo.quarter) {
        // The kept pixels are those at multiples of 4 within the image.
        const int q0 = (c0 + 3) / 4, q1 = (c1 + 3) / 4, l0 = (r0 + 3) / 4, l1 = (r1 + 3) / 4;
        // A narrow strip may hold no kept pixel: columns 5 to 8 give q0 = q1 = 2. The MCU has
        // already been consumed, so this is success.
        if (q1 <= q0 || l1 <= l0) return 0;
        Decimate(scratch + static_cast<intptr_t>(4 * l0) * geo.scratchPitch + 4 * q0 * bpp, geo.scratchPitch,
                 at + static_cast<intptr_t>(l0) * rowBytes + q0 * bpp, rowBytes, q1 - q0, l1 - l0, format);
        return 0;
    }
    const int f = geo.factor;
    moveRect(scratch + static_cast<intptr_t>(r0 * f) * geo.scratchPitch + c0 * f * bpp, geo.scratchPitch,
             at + static_cast<intptr_t>(r0 * f) * rowBytes + c0 * f * bpp, rowBytes, (c1 - c0) * f,
             (r1 - r0) * f, format);
    return 0;
}

namespace {

// What one pass over a band carries between steps. Plan reads the MCU size from geo, so geo must
// be set first; the Before calls rely on Plan's estimates.
struct Walk {
    JPEGDGlobals* g;
    JPEGBandGeometry geo;
    SInt32 rowBytes;
    OSType format;
    Ptr* data;
    SInt32 bufferSize;
    const ICMDataProcRecord* dataProc;
    SInt32 quality;
    bool perMCU = false;  // data requested before every MCU
    SInt32 rowEstimate = 0, mcuEstimate = 0;

    // The data-loading plan: 0 or kErrCodecAborted for a buffer below one MCU's estimate.
    VYStatus Plan(SInt32 rowWidth) {
        rowEstimate = MAX_SCAN_SIZE(rowWidth, geo.mcuHeight, quality);
        mcuEstimate = MAX_SCAN_SIZE(geo.mcuWidth, geo.mcuHeight, quality);
        // With no proc, or a buffer that holds a full row's estimate, requests go by row. A
        // smaller buffer that still holds one MCU's estimate switches to requests by MCU.
        if (!HasDataProc(dataProc) || bufferSize >= rowEstimate) return kErrNone;
        if (bufferSize < mcuEstimate) return kErrCodecAborted;
        perMCU = true;
        return kErrNone;
    }
    // Exactly one of these two asks for data in a given walk, so the loops can call both without
    // checking the mode.
    VYStatus BeforeRow() { return perMCU ? kErrNone : Request(g, rowEstimate, data, dataProc); }
    VYStatus BeforeMCU() { return perMCU ? Request(g, mcuEstimate, data, dataProc) : kErrNone; }
};

}  // namespace

// Draws a band from its left edge, cutting the last column and last row of MCUs to width and
// lines. Any error or refused progress call ends the walk.
VYStatus jpegdecompress(JPEGDGlobals* g, UInt8* destination, SInt32 rowBytes, SInt32 width, SInt32 lines,
                     Ptr* data, SInt32 bufferSize, const ICMDataProcRecord* dataProc, SInt32 quality,
                     const ICMProgressProcRecord* progress, OSType pixelFormat) {
    if (JPEGProgress(progress, kCodecProgressUpdatePercent, 1) != kErrNone) return kErrCodecProgressAbort;
    Walk w{g, {}, rowBytes, pixelFormat, data, bufferSize, dataProc, ClampQuality(quality)};
    if (VYStatus err = JPEGBandGeometryFor(g, rowBytes, pixelFormat, &w.geo)) return err;
    JPEGConverterProc converter;
    if (VYStatus err = GetConversionRoutine(g, &converter, &g->conversionTables, destination, rowBytes,
                                         g->componentCount, g->sampling, JPEGFrameColourSpace(g), pixelFormat,
                                         1, g->scale))
        return err;
    const JPEGBandGeometry& geo = w.geo;
    const int mw = geo.mcuWidth, mh = geo.mcuHeight;
    // For width 100 and 16-pixel MCUs, full is 6 and leftover 4: a seventh MCU is decoded and 4 of
    // its columns are kept.
    const SInt32 full = width / mw, leftover = width - full * mw;
    // The extra MCU of width covers the partial one at the right edge, which is coded in full.
    VYStatus result = w.Plan(width + mw);
    SInt32 row = 0;
    if (result == kErrNone && lines > 0) {
        for (; row < lines && result == kErrNone; row += mh) {
            const int visible = static_cast<int>(std::min<SInt32>(mh, lines - row));
            if ((result = w.BeforeRow()) != kErrNone) break;
            // The single call is possible only if nothing has to happen between MCUs: no request,
            // no clipping at the bottom and no thinning to quarter size.
            if (visible == mh && !w.perMCU && !geo.quarter && full > 0) {
                // A whole row of whole MCUs in one call.
                if (getyuvMB(g, destination, rowBytes, 0, geo.step, full) != 0) {
                    result = kErrCodecBadData;
                    break;
                }
            } else {
                for (SInt32 m = 0; m < full; ++m) {
                    if ((result = w.BeforeMCU()) != kErrNone) break;
                    if (JPEGDrawMCU(g, geo, destination + m * geo.step, rowBytes, pixelFormat, 0, mw, 0,
                                    visible) != 0) {
                        result = kErrCodecBadData;
                        break;
                    }
                }
                // The break above leaves only the MCU loop; this one leaves the row loop, so the
                // closing progress call still happens.
                if (result != kErrNone) break;
            }
            if (leftover > 0) {
                if ((result = w.BeforeMCU()) != kErrNone) break;
                if (JPEGDrawMCU(g, geo, destination + full * geo.step, rowBytes, pixelFormat, 0,
                                static_cast<int>(leftover), 0, visible) != 0) {
                    result = kErrCodecBadData;
                    break;
                }
            }
            // The fraction uses the first line of the row just finished: row 16 of 64 reports
            // 0x4000, a quarter. The 64-bit shift keeps large line numbers from overflowing.
            if (visible == mh && progress != nullptr && progress->progressProc != nullptr &&
                JPEGProgress(progress, kCodecProgressUpdatePercent,
                             static_cast<Fixed>((static_cast<SInt64>(row) << 16) / lines)) != kErrNone) {
                result = kErrCodecProgressAbort;
                break;
            }
            destination += geo.pitch;
        }
    }
    // Sent after a failed walk too; a refusal here replaces the earlier result.
    if (JPEGProgress(progress, kCodecProgressClose, 0) != kErrNone) result = kErrCodecProgressAbort;
    return result;
}

// Like jpegdecompress, but writes only inside the clip rectangle held in g. MCUs outside it are
// still consumed. cutColumns counts image columns right of width that are coded but not drawn.
VYStatus jpegdecompressClip(JPEGDGlobals* g, UInt8* destination, SInt32 rowBytes, SInt32 width, SInt32 lines,
                         SInt32 cutColumns, SInt32 firstLine, Ptr* data, SInt32 bufferSize,
                         const ICMDataProcRecord* dataProc, SInt32 quality,
                         const ICMProgressProcRecord* progress, OSType pixelFormat) {
    if (JPEGProgress(progress, kCodecProgressUpdatePercent, 1) != kErrNone) return kErrCodecProgressAbort;
    Walk w{g, {}, rowBytes, pixelFormat, data, bufferSize, dataProc, ClampQuality(quality)};
    if (VYStatus err = JPEGBandGeometryFor(g, rowBytes, pixelFormat, &w.geo)) return err;
    JPEGConverterProc converter;
    if (VYStatus err = GetConversionRoutine(g, &converter, &g->conversionTables, destination, rowBytes,
                                         g->componentCount, g->sampling, JPEGFrameColourSpace(g), pixelFormat,
                                         1, g->scale))
        return err;
    const JPEGBandGeometry& geo = w.geo;
    const int mw = geo.mcuWidth, mh = geo.mcuHeight;
    if (cutColumns < 0) cutColumns = 0;
    const SInt32 drawn = (width + mw - 1) / mw;
    // With width 100, cutColumns 30 and 16-pixel MCUs, drawn is 7 and total 9, so MCUs 7 and 8 of
    // each row are only skipped.
    const SInt32 total = (width + cutColumns + mw - 1) / mw;
    const SInt32 top = g->clipTop, left = g->clipLeft, bottom = g->clipBottom, right = g->clipRight;
    VYStatus result = w.Plan(mw + width + cutColumns);
    if (result == kErrNone) {
        for (SInt32 row = 0; row < lines && result == kErrNone; row += mh) {
            // The clip's vertical bounds are compared with y, which counts from firstLine, while
            // destination already points at the band's first line and is offset by row alone.
            const SInt32 y = firstLine + row;
            const SInt32 rowEnd = y + std::min<SInt32>(mh, lines - row);
            // Lines of the MCU row inside the clip, relative to the row.
            const int r0 = static_cast<int>(std::clamp<SInt32>(top - y, 0, mh));
            const int r1 = static_cast<int>(std::clamp<SInt32>(std::min(bottom, rowEnd) - y, 0, mh));
            if ((result = w.BeforeRow()) != kErrNone) break;
            UInt8* line = destination + static_cast<intptr_t>(row) * rowBytes;
            for (SInt32 m = 0; m < total; ++m) {
                if ((result = w.BeforeMCU()) != kErrNone) break;
                const SInt32 x = m * mw;
                // Stays an empty range for MCUs past the drawn width, which turns the draw call
                // into a skip.
                int c0 = 0, c1 = 0;
                if (m < drawn) {
                    c0 = static_cast<int>(std::clamp<SInt32>(left - x, 0, mw));
                    c1 = static_cast<int>(std::clamp<SInt32>(std::min(right, width) - x, 0, mw));
                }
                if (JPEGDrawMCU(g, geo, line + x * geo.bytesPerPixel, rowBytes, pixelFormat, c0, c1, r0,
                                r1) != 0) {
                    result = kErrCodecBadData;
                    break;
                }
            }
            if (result != kErrNone) break;
            if (rowEnd - y == mh && progress != nullptr && progress->progressProc != nullptr &&
                JPEGProgress(progress, kCodecProgressUpdatePercent,
                             static_cast<Fixed>((static_cast<SInt64>(y) << 16) / (firstLine + lines))) !=
                    kErrNone)
                result = kErrCodecProgressAbort;
        }
    }
    if (JPEGProgress(progress, kCodecProgressClose, 0) != kErrNone) result = kErrCodecProgressAbort;
    return result;
}

// Advances the reader past a band without producing pixels, with the same request plan as the
// drawing walks. Lines are rounded up to whole MCU rows: 20 lines of 16-line MCUs skip two rows.
VYStatus SkipStrips(JPEGDGlobals* g, SInt32 width, SInt32 lines, Ptr* data, SInt32 bufferSize,
                 const ICMDataProcRecord* dataProc, SInt32 quality) {
    // Row bytes and format are zero because nothing is drawn; of geo, Plan needs just the MCU
    // width and height.
    Walk w{g, {}, 0, 0, data, bufferSize, dataProc, ClampQuality(quality)};
    if (!JPEGMCUSize(g->mcuShape, &w.geo.mcuWidth, &w.geo.mcuHeight)) return kErrParam;
    const int mw = w.geo.mcuWidth, mh = w.geo.mcuHeight;
    if (VYStatus err = w.Plan(width + mw)) return err;
    const SInt32 rows = (lines + mh - 1) / mh, across = (width + mw - 1) / mw;
    for (SInt32 r = 0; r < rows; ++r) {
        if (VYStatus err = w.BeforeRow()) return err;
        // A small buffer has to be refilled between MCUs, so they are skipped singly; otherwise
        // one call passes the whole row.
        if (w.perMCU) {
            for (SInt32 m = 0; m < across; ++m) {
                if (VYStatus err = w.BeforeMCU()) return err;
                if (skipMB(g, 1) != 0) return kErrCodecBadData;
            }
        } else if (skipMB(g, across) != 0) {
            return kErrCodecBadData;
        }
    }
    return kErrNone;
}
