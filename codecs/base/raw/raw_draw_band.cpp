// The raw decompressor's DrawBand: completes the frame's band record with this call's destination and
// feeds the source to the chosen path, whole or in chunks of rows (loading through the data-loading
// procedure and reporting progress), drawing the fallback path through CopyBits itself.
#include <algorithm>
#include <cstring>

#include "codecs/base/raw/raw_codec_routines.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace raw {

namespace {

// What the fallback path changes on the destination port, given back at the end.
struct PortState {
    CGrafPtr port = nullptr;
    CQDProcsPtr procs = nullptr;
    bool foreChanged = false, backChanged = false;
    RGBColor fore{}, back{};

    // Leaves port null when there is no valid port, which later makes Restore a no-op. Otherwise
    // the owner's procedures are saved before being cleared, and the colours are read only for
    // copies.
    void Prepare(CGrafPtr p, bool copyMode) {
        if (p == nullptr || !IsValidPort(p)) return;
        port = p;
        procs = GetPortGrafProcs(p);
        SetPortGrafProcs(p, nullptr);
        if (!copyMode) return;
        GetPortForeColor(p, &fore);
        GetPortBackColor(p, &back);
        // Only the high byte of each channel decides, so a foreground of 0x00FF still counts as
        // black and a background of 0xFF00 as white. Such colours are left on the port and need no
        // restoring.
        foreChanged = (fore.red >> 8) != 0 || (fore.green >> 8) != 0 || (fore.blue >> 8) != 0;
        backChanged = (back.red >> 8) != 0xFF || (back.green >> 8) != 0xFF || (back.blue >> 8) != 0xFF;
        if (!foreChanged && !backChanged) return;
        GrafPtr saved = nullptr;
        // The colour calls act on the current port, so the destination is made current just for
        // them and the previous port is put back.
        GetPort(&saved);
        SetPort(p);
        const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
        if (foreChanged) RGBForeColor(&black);
        if (backChanged) RGBBackColor(&white);
        SetPort(saved);
    }
    void Restore() {
        // The port is checked again because drawing has happened since Prepare. The procedures go
        // back for each prepared port, the colours only where Prepare replaced them.
        if (port == nullptr || !IsValidPort(port)) return;
        SetPortGrafProcs(port, procs);
        if (!foreChanged && !backChanged) return;
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPort(port);
        if (foreChanged) RGBForeColor(&fore);
        if (backChanged) RGBBackColor(&back);
        SetPort(saved);
    }
};

// CopyBits is given pointers to map pointers, so the two locals stand in for handles. They live
// only for this call.
void CopyThrough(PixMap* src, PixMap* dst, const Rect& srcRect, const Rect& dstRect, int16_t mode,
                 RgnHandle mask) {
    PixMap* s = src;
    PixMap* d = dst;
    CopyBits(&s, &d, &srcRect, &dstRect, mode, mask);
}

// Coordinates are narrowed to 16 bits without a check, so callers must pass values from -32768 to
// 32767.
Rect MakeRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right)};
}

// After an indexed source of fewer than 8 bits is drawn into 32 bits, the rectangle's pixels are opaque.
void MakeOpaque(const RawBandRecord& R) {
    const PixMap& d = R.dstPixMap;
    if (d.baseAddr == nullptr) return;
    // The rectangle is cut to the pixel map's bounds before any byte is written. If the two do not
    // meet, top reaches bottom or left reaches right and the loops do nothing.
    const int32_t top = std::max<int32_t>(R.dstRect.top, d.bounds.top);
    const int32_t bottom = std::min<int32_t>(R.dstRect.bottom, d.bounds.bottom);
    const int32_t left = std::max<int32_t>(R.dstRect.left, d.bounds.left);
    const int32_t right = std::min<int32_t>(R.dstRect.right, d.bounds.right);
    // Alpha is the last byte of a BGRA or RGBA pixel; any other format is treated as having it
    // first.
    const int alphaByte = d.pixelFormat == FourCC("BGRA") || d.pixelFormat == FourCC("RGBA") ? 3 : 0;
    for (int32_t v = top; v < bottom; ++v) {
        uint8_t* row =
            reinterpret_cast<uint8_t*>(d.baseAddr) + static_cast<ptrdiff_t>(v - d.bounds.top) * d.rowBytes;
        for (int32_t h = left; h < right; ++h)
            row[static_cast<ptrdiff_t>(h - d.bounds.left) * 4 + alphaByte] = 0xFF;
    }
}

bool DrawsToScreen(const RawBandRecord& R) {
    if (R.conditionFlags & 0x10000) return false;  // drawing to a buffer
    if (R.port == nullptr || !IsValidPort(R.port)) return false;
    PixMapHandle pm = GetPortPixMap(R.port);
    if (pm == nullptr || *pm == nullptr) return false;
    PixMap screen{};
    GetPWGlobalsScreenBits(&screen);
    // A base address of -1 counts as the screen too, besides an address equal to that of the
    // screen's own map.
    return (*pm)->baseAddr == screen.baseAddr || (*pm)->baseAddr == reinterpret_cast<Ptr>(intptr_t{-1});
}

// Path 3 with a 24-bit source: each row widened to opaque 32-bit pixels, then drawn.
VYStatus DrawRows24(RawBandRecord& R, PixMap P, BaseCodecBandRecord* band, int32_t availRows) {
    const int32_t W = R.imageWidth;
    // The size is computed in 64 bits and compared with the cap first, so the narrowing casts to
    // Size and to rowBytes come after the check.
    const int64_t rowSize = int64_t{W} * 4;
    if (rowSize > kRawAllocationCap) return kErrMemFull;
    auto* row = reinterpret_cast<uint8_t*>(NewPtr(static_cast<Size>(rowSize)));
    if (row == nullptr) return kErrMemFull;
    const bool bgr = P.pixelFormat == FourCC("24BG");
    PixMap rowMap = P;
    rowMap.baseAddr = reinterpret_cast<Ptr>(row);
    rowMap.rowBytes = static_cast<int32_t>(rowSize);
    rowMap.pixelSize = 32;
    rowMap.pixelFormat = k32ARGBPixelFormat;
    rowMap.cmpCount = 3;
    rowMap.bounds = MakeRect(0, 0, 1, W);
    const int32_t srcH = int32_t{R.srcRect.bottom} - R.srcRect.top;
    // The destination edge is kept in 16.16 fixed point. Going through uint32_t lets a negative
    // top be shifted: -3 becomes 0xFFFD0000, which is -3.0 as a Fixed.
    Fixed y = static_cast<Fixed>(static_cast<uint32_t>(R.dstRect.top) << 16);
    const Fixed step = FixDiv(R.height, srcH);
    int32_t previous = R.dstRect.top;
    VYStatus err = kErrNone;
    uint8_t* position = R.dataPtr;
    Ptr loaded = reinterpret_cast<Ptr>(position);
    // Rows above the source rectangle are passed over.
    for (int32_t i = 0; i < R.srcRect.top && err == kErrNone; ++i) {
        // With a loader, skipped rows are still requested one by one, so it is taken through the
        // data in order. It may change loaded, hence position is read back after the call.
        if (R.dataProc != nullptr) {
            if (R.dataProc(&loaded, R.srcRowBytes, R.dataRefCon) != kErrNone) err = kErrCodecAborted;
            position = reinterpret_cast<uint8_t*>(loaded);
        }
        position += R.srcRowBytes;
        loaded = reinterpret_cast<Ptr>(position);
    }
    // Without a loader, the count is limited to the rows held below the source top. If none are
    // left, the loop does not run and the result is still kErrNone.
    const int32_t rows = R.dataProc != nullptr ? srcH : std::min(srcH, availRows - R.srcRect.top);
    for (int32_t i = 0; i < rows && err == kErrNone; ++i) {
        if (R.dataProc != nullptr) {
            if (R.dataProc(&loaded, R.srcRowBytes, R.dataRefCon) != kErrNone) {
                err = kErrCodecAborted;
                break;
            }
            position = reinterpret_cast<uint8_t*>(loaded);
        }
        y += step;
        const int32_t bottom = FixRound(y);
        // A source row is widened and drawn only if it moves the rounded edge. For 10 rows into 4
        // the step is about 0.4: the edge goes 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, so rows 1, 3, 6 and 8
        // are drawn. When enlarging, one row fills the whole span from previous to bottom.
        if (bottom != previous) {
            for (int32_t x = 0; x < W; ++x) {
                const uint8_t* s = position + 3 * static_cast<ptrdiff_t>(x);
                uint8_t* d = row + 4 * static_cast<ptrdiff_t>(x);
                d[0] = 0xFF;  // opaque, as every other path draws 24-bit pixels
                d[1] = bgr ? s[2] : s[0];
                d[2] = s[1];
                d[3] = bgr ? s[0] : s[2];
            }
            CopyThrough(&rowMap, &R.dstPixMap, MakeRect(0, R.srcRect.left, 1, R.srcRect.right),
                        MakeRect(previous, R.dstRect.left, bottom, R.dstRect.right), R.copyMode,
                        R.maskRegion);
            previous = bottom;
        }
        position += R.srcRowBytes;
        loaded = reinterpret_cast<Ptr>(position);
        if (R.progressProc != nullptr &&
            R.progressProc(kCodecProgressUpdatePercent, FixDiv(rows - (i + 1), rows), R.progressRefCon) !=
                kErrNone)
            err = kErrCodecProgressAbort;
    }
    // Reached after errors as well as after success, so the row buffer is released on both.
    R.dataPtr = position;
    (void)band;
    DisposePtr(reinterpret_cast<Ptr>(row));
    return err;
}

}  // namespace

VYStatus RAW_CDDrawBand(RAW_CDGlobals*, BaseCodecBandRecord* band) {
    if (band == nullptr || band->frameStorage == nullptr) return kErrParam;
    auto* fs = static_cast<RawFrameStorage*>(band->frameStorage);
    // R is a reference, so changes to it stay in the frame's storage, while P below is a copy
    // whose base address and bounds can be altered freely.
    RawBandRecord& R = fs->record;
    PixMap P = fs->srcPixMap;
    const int16_t path = R.drawPath;
    const int32_t srcH = int32_t{R.srcRect.bottom} - R.srcRect.top;
    const int32_t availRows = fs->availRows;
    VYStatus result = kErrNone;
    PortState port;

    // 1. This call's destination.
    if (path != kRawPathFallback) {
        R.dstRowBytes = band->rowBytes;
        R.dstAddr = reinterpret_cast<uint8_t*>(band->baseAddr);
        R.dstLimit =
            R.dstAddr + static_cast<intptr_t>(int32_t{R.dstRect.bottom} - R.dstRect.top) * R.dstRowBytes;
        // Address where destination pixel (0, 0) would lie, so that code working in destination
        // coordinates can index from it. With top 10, left 20, 400 bytes per row and 32-bit pixels
        // it is 4000 + 80 = 4080 bytes before dstAddr. The pixel size is in bits, hence the
        // division by 8.
        R.dstBase = R.dstAddr - (static_cast<intptr_t>(R.dstRect.top) * R.dstRowBytes +
                                 (static_cast<intptr_t>(R.dstRect.left) * R.dstPixelSize) / 8);
        if (R.dstAddr == nullptr) return kErrParam;
    } else {
        // 2. The port draws with no drawing procedures of its owner, in black on white for copies.
        port.Prepare(R.port, R.opMode == 0);
    }

    // Each return below must go through this, or the whole-source buffer stays allocated and the
    // port keeps its changed state. Clearing the pointer prevents a second release, and Restore
    // does nothing on paths that never prepared a port.
    auto finish = [&](VYStatus err) {
        // 7. Always at the end.
        if (R.wholeSource != nullptr) {
            DisposePtr(reinterpret_cast<Ptr>(R.wholeSource));
            R.wholeSource = nullptr;
        }
        port.Restore();
        return err;
    };

    // 3. The fallback with a 24-bit source goes through a 32-bit row.
    if (path == kRawPathFallback && P.pixelSize == 24) return finish(DrawRows24(R, P, band, availRows));

    // 4. Whole or in chunks.
    const bool whole = R.dataProc == nullptr && (R.progressProc == nullptr || path == kRawPathProjective);
    if (whole) {
        // 5. The band in one call; never more rows than the data holds.
        int32_t lines = srcH;
        // A bufferSize of 0 sets no limit. Otherwise only complete rows count: 1000 bytes at 300
        // per row give 3 lines.
        if (R.bufferSize != 0 && int64_t{R.bufferSize} < int64_t{lines} * R.srcRowBytes)
            lines = R.bufferSize / R.srcRowBytes;
        lines = std::min(lines, availRows - R.srcRect.top);
        if (lines <= 0) return finish(kErrCodecBadData);
        // With too few rows, the projective and resampling paths refuse the band. The others
        // shrink the destination height in proportion, keeping the scale: 25 of 100 rows into a
        // height of 200 fill 50.
        if (lines < srcH) {
            if (path == kRawPathProjective || path == kRawPathResample) return finish(kErrCodecBadData);
            R.height = static_cast<int32_t>(int64_t{lines} * R.height / srcH);
        }
        if (path == kRawPathProjective && R.progressProc != nullptr)
            R.progressProc(kCodecProgressUpdatePercent, 0x8000, R.progressRefCon);
        if (path == kRawPathFallback) {
            int16_t mode = R.copyMode;
            if (P.pixelSize == 16 && R.dstPixelSize == 16 && (mode & 0x40)) {
                mode = static_cast<int16_t>(mode & ~0x40);
                R.copyMode = mode;
            }
            // The source pixel map ends at the last row the data holds.
            P.bounds.bottom = static_cast<int16_t>(std::min<int32_t>(P.bounds.bottom, availRows));
            Rect src = R.srcRect, dst = R.dstRect;
            // Both rectangles are cut together; cutting only the source would stretch the
            // available rows over the full destination.
            if (lines < srcH) {
                src.bottom = static_cast<int16_t>(src.top + lines);
                dst.bottom = static_cast<int16_t>(dst.top + R.height);
            }
            CopyThrough(&P, &R.dstPixMap, src, dst, mode, R.maskRegion);
            // The fill covers the entire rectangle, so it is left out when a mask region is set,
            // as it would also change pixels the mask excludes.
            if (P.pixelSize < 8 && R.dstPixelSize == 32 && R.maskRegion == nullptr && !DrawsToScreen(R))
                MakeOpaque(R);
        } else {
            R.copyProc(&R);
        }
        band->codecData += static_cast<intptr_t>(R.srcRowBytes) * R.lineCount;
        return finish(kErrNone);
    }

    // 6. In chunks.
    int32_t chunk = 8;
    if (R.dataProc != nullptr) {
        // As many complete rows as the loader's buffer takes. A buffer smaller than one row gives
        // 0 and cannot be used.
        chunk = R.bufferSize / R.srcRowBytes;
        if (chunk < 1) return finish(kErrCodecUnsupportedSampling);
    }
    // One call covers the band here: the resampler receives the chunk size and the address of
    // codecData through the record, and the loop below is not entered.
    if (path == kRawPathResample) {
        R.chunkLines = chunk;
        R.codecDataRef = &band->codecData;
        R.srcAddr = reinterpret_cast<uint8_t*>(P.baseAddr);
        R.copyProc(&R);
        return finish(kErrNone);
    }
    if (path == kRawPathProjective) return finish(kErrCodecUnimplemented);  // drawn whole above

    uint8_t* position = reinterpret_cast<uint8_t*>(P.baseAddr);
    Ptr loaded = reinterpret_cast<Ptr>(position);
    int32_t lineCount = R.lineCount;
    const int32_t top = R.srcRect.top;
    // Rows above the source rectangle are consumed first, so position then points at its top row.
    // The loader gets them in pieces no larger than a chunk: 20 rows with a chunk of 8 go as 8, 8
    // and 4.
    if (top > 0) {
        lineCount -= top;
        if (R.dataProc != nullptr) {
            for (int32_t left = top; left > 0;) {
                const int32_t n = std::min(left, chunk);
                if (R.dataProc(&loaded, n * R.srcRowBytes, R.dataRefCon) != kErrNone)
                    return finish(kErrCodecAborted);
                position = reinterpret_cast<uint8_t*>(loaded) + static_cast<intptr_t>(n) * R.srcRowBytes;
                loaded = reinterpret_cast<Ptr>(position);
                left -= n;
            }
        } else {
            position += static_cast<intptr_t>(top) * R.srcRowBytes;
            loaded = reinterpret_cast<Ptr>(position);
        }
    }
    // Without a loader the rows end where the frame's data does.
    if (R.dataProc == nullptr) lineCount = std::min(lineCount, availRows - top);
    if (lineCount <= 0) return finish(kErrCodecBadData);
    Rect src = R.srcRect;
    src.bottom = static_cast<int16_t>(src.bottom - src.top);
    src.top = 0;
    if (path == kRawPathCopyProc && fs->remapTable != nullptr)
        R.remapData = reinterpret_cast<const uint8_t*>(*RawSharedRemap(fs->remapTable));
    // R.height is overwritten with each chunk's own height below, so the total is kept here for
    // the scale.
    const int32_t fullHeight = R.height;
    Fixed y = static_cast<Fixed>(static_cast<uint32_t>(R.dstRect.top) << 16);
    Fixed step = FixDiv(chunk * fullHeight, srcH);
    int32_t previous = R.dstRect.top;
    int32_t remaining = lineCount;
    const int srcBytes = P.pixelSize / 8;
    // Copies of the starting values, since R.yStart is rewritten for each chunk and must be
    // derived from the original each time.
    const Fixed yStart = R.yStart, yStep = R.yStep;
    int32_t chunkTop = 0;  // the chunk's first row, counted from the source rectangle's top
    while (remaining > 0) {
        remaining -= chunk;
        // The last chunk may be short. For 20 rows in chunks of 8, remaining goes 12, 4, -4; the
        // chunk then becomes 4, and the step is recomputed to match.
        if (remaining < 0) {
            chunk += remaining;
            remaining = 0;
            step = FixDiv(chunk * fullHeight, srcH);
        }
        if (R.dataProc != nullptr) {
            if (R.dataProc(&loaded, chunk * R.srcRowBytes, R.dataRefCon) != kErrNone)
                return finish(kErrCodecAborted);
            position = reinterpret_cast<uint8_t*>(loaded);
        }
        // Destination rows: a scaled copy procedure takes those whose source rows this chunk holds;
        // otherwise the rows the chunk's share of the height rounds to.
        int32_t bottom;
        if (path == kRawPathCopyProc && yStep != 0) {
            const int64_t end = int64_t{chunkTop} + chunk;
            int32_t j = previous - R.dstRect.top;
            // Counts on until a destination row needs a source row beyond this chunk. With yStart
            // 0x8000 and yStep 0x20000, rows 0 to 3 read source rows 1, 3, 5 and 7, so a first
            // chunk of 8 ends at j = 4.
            while (j < fullHeight && ((int64_t{yStart} + 0x8000 + int64_t{j} * yStep) >> 16) < end)
                ++j;
            // The last chunk takes all the destination rows still left, so rounding cannot leave
            // the bottom of the rectangle undrawn.
            if (remaining == 0) j = fullHeight;
            bottom = R.dstRect.top + j;
        } else {
            // The unrounded edge is accumulated and each chunk starts at the previous rounded one,
            // so neighbouring chunks neither overlap nor leave a gap.
            y += step;
            bottom = FixRound(y);
        }
        // When strongly reducing, a chunk may own no destination row. It is then not drawn, but
        // position and chunkTop still advance past it.
        if (bottom != previous) {
            if (path == kRawPathCopyProc) {
                R.srcAddr = position + static_cast<intptr_t>(R.srcRect.left) * srcBytes;
                R.height = bottom - previous;
                // Checked before drawing, so a chunk that would run past the rectangle's last row
                // fails without writing.
                if (R.dstLimit != nullptr &&
                    R.dstAddr + static_cast<intptr_t>(R.height) * R.dstRowBytes > R.dstLimit)
                    return finish(kErrCodecBadData);
                // A scaled procedure steps through this chunk's rows only, from where the chunk's first
                // destination row falls in it.
                const Rect whole = R.srcRect;
                if (yStep != 0) {
                    // Makes the start relative to the chunk. Continuing with yStart 0x8000 and
                    // yStep 0x20000, the second chunk has previous at row 4 and chunkTop 8: 0.5 +
                    // 8 - 8 = 0.5, so its first row reads chunk row 1, which is source row 9.
                    const int64_t start = int64_t{yStart} + int64_t{previous - R.dstRect.top} * yStep -
                                          (int64_t{chunkTop} << 16);
                    R.yStart = static_cast<Fixed>(std::clamp<int64_t>(start, 0, int64_t{chunk - 1} << 16));
                    // Scaled procedures repeat the source rectangle's last row for anything beyond
                    // it, so the rectangle must describe this chunk alone while they run. It is
                    // put back after the call because the next chunk needs its left edge.
                    R.srcRect.top = 0;
                    R.srcRect.bottom = static_cast<int16_t>(chunk);
                }
                R.copyProc(&R);
                R.srcRect = whole;
                // The copy procedures change no field of the record, so moving to the next
                // destination rows is done here.
                R.dstAddr += static_cast<intptr_t>(R.height) * R.dstRowBytes;
                if (R.maskBits.baseAddr != nullptr)
                    R.maskBits.baseAddr += static_cast<intptr_t>(chunk) * (R.maskBits.rowBytes & 0x3FFF);
            } else {
                // The map is narrowed to this chunk, with row 0 at position. The source rectangle
                // therefore runs from 0 to chunk, and only the destination rectangle moves down
                // the band.
                P.baseAddr = reinterpret_cast<Ptr>(position);
                P.bounds = MakeRect(0, 0, chunk, R.imageWidth);
                CopyThrough(&P, &R.dstPixMap, MakeRect(0, src.left, chunk, src.right),
                            MakeRect(previous, R.dstRect.left, bottom, R.dstRect.right), R.copyMode,
                            R.maskRegion);
            }
            previous = bottom;
        }
        position += static_cast<intptr_t>(chunk) * R.srcRowBytes;
        loaded = reinterpret_cast<Ptr>(position);
        chunkTop += chunk;
        // A nonzero answer stops the band, even after the last chunk; what has been drawn stays on
        // the destination.
        if (R.progressProc != nullptr &&
            R.progressProc(kCodecProgressUpdatePercent, FixDiv(lineCount - remaining, lineCount),
                           R.progressRefCon) != kErrNone)
            return finish(kErrCodecProgressAbort);
    }
    // Reached only when all chunks succeeded. The error returns in the loop leave codecData where
    // it was.
    band->codecData = reinterpret_cast<Ptr>(position);
    return finish(result);
}

}  // namespace raw
