// The codec's walks over a frame's VectorStream: the colour list and work buffer, and the drawing.
#include <algorithm>
#include <cstring>

#include "effects/path/codec/path_codec.h"
#include "effects/path/model/path_model.h"
#include "effects/path/render/draw.h"
#include "effects/path/render/transfer.h"
#include "effects/path/stream/vector_stream.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/memory/memory.h"

namespace {

// An atom with fewer than 4 bytes of data gives back `otherwise`. Callers pass the current value,
// so a short atom leaves the state unchanged.
uint32_t First32(const VectorStreamAtom& a, uint32_t otherwise) {
    return a.dataBytes >= 4 ? LoadBE32(a.data) : otherwise;
}

// A 'path' atom's contours must fit inside the atom: a path that does not is skipped.
bool UsablePath(const VectorStreamAtom& a) {
    // Both walks use this test, so a path left out when the work buffer is sized is also left out
    // of the drawing.
    return PathIsWellFormed(a.data, a.dataBytes);
}

}  // namespace

uint32_t DrawPathSetupCapacity(const uint8_t* path, size_t pathBytes, int32_t fillType) {
    return PathDrawCapacity(path, pathBytes, fillType);
}

bool DrawPathFits(const uint8_t* path, size_t pathBytes, int32_t fillType) {
    const uint32_t n = PathDrawCapacity(path, pathBytes, fillType);
    // At 128 bytes an edge plus 32, the limit of 268435456 bytes admits at most 2097151 edges,
    // fewer if PathWorkBufferBytes asks for more. The product is taken in 64 bits so that it
    // cannot wrap and pass the test.
    return n != 0 && n <= kVYPathMaxCapacity &&
           std::max<uint64_t>(128 * static_cast<uint64_t>(n) + 32, PathWorkBufferBytes(n)) <= kVYPathWorkBufferLimit;
}

uint8_t* DrawPathSetup(uint8_t* buffer, const uint8_t* path, size_t pathBytes, int32_t fillType) {
    uint32_t n = 0;
    if (path == nullptr || pathBytes == 0) {
        // An empty path counts 0 points: the least capacity.
        const bool framed = fillType >= 0 && fillType <= 2;
        // Fill types 0 to 2 get 1280 edges and the others 320, so even an empty path leaves a
        // usable buffer.
        n = framed ? 16 * 80 : 4 * 80;
    } else {
        n = PathDrawCapacity(path, pathBytes, fillType);
        // Returns before the old buffer is freed, so after a malformed path the caller still owns
        // it.
        if (n == 0) return nullptr;
    }
    if (buffer != nullptr && reinterpret_cast<const PathWorkBufferHead*>(buffer)->capacity >= n) return buffer;
    // 128 bytes an edge and 32 more, in 64 bits; the renderer's own layout when it needs more.
    const uint64_t bytes = std::max<uint64_t>(128 * static_cast<uint64_t>(n) + 32, PathWorkBufferBytes(n));
    // The old buffer goes before the new one is requested, so the two never take memory together.
    // Its contents are not carried over, and from here the caller's old pointer is dead even if
    // null is returned.
    DisposePtr(reinterpret_cast<Ptr>(buffer));
    if (n > kVYPathMaxCapacity || bytes > kVYPathWorkBufferLimit) return nullptr;
    Ptr made = NewPtr(static_cast<Size>(bytes));
    if (made == nullptr) made = NewPtr(static_cast<Size>(bytes));
    if (made == nullptr) return nullptr;
    InitPathWorkBuffer(reinterpret_cast<uint8_t*>(made), n);
    return reinterpret_cast<uint8_t*>(made);
}

uint32_t PathColorWord(uint32_t v, uint16_t alpha, int32_t pixelSize) {
    // The high byte of alpha goes into bits 24 to 31 by OR, which relies on v having them clear: v
    // 0x00FF8000 with alpha 0x8000 gives 0x80FF8000.
    if (pixelSize > 16) return v | (static_cast<uint32_t>(alpha >> 8) << 24);
    if (pixelSize == 16) {
        // Only alpha's top bit survives, as bit 15: v 0x7C00 gives 0xFC00FC00 with alpha 0xFFFF,
        // but 0x7C007C00 with alpha 0x7FFF.
        const uint32_t w = (v & 0xFFFF) | (alpha & 0x8000u);
        return w | (w << 16);
    }
    // Depths in between round up to 1, 2, 4 or 8 bits, so the pixel width divides 32 and the
    // doubling below ends exactly on a full word.
    int32_t bits = pixelSize <= 1 ? 1 : pixelSize <= 2 ? 2 : pixelSize <= 4 ? 4 : 8;
    uint32_t word = v & ((1u << bits) - 1);
    // Each pass doubles the filled part: at 4 bits, v 0xA grows to 0xAA, 0xAAAA and then
    // 0xAAAAAAAA.
    for (int32_t filled = bits; filled < 32; filled *= 2) word |= word << filled;
    return word;
}

uint32_t PathDefaultColor(int32_t pixelSize) {
    const RGBColor black{0, 0, 0};
    const uint32_t v = static_cast<uint32_t>(Color2Index(&black));
    if (pixelSize > 16) return v;
    // An alpha of 0 adds no bit, but v may carry bit 15 itself, so at 16 bits the mask clears it
    // in both halves.
    return PathColorWord(v, 0, pixelSize) & (pixelSize == 16 ? 0x7FFF7FFFu : 0xFFFFFFFFu);
}

VYStatus WalkAndConvertToRenderable(const uint8_t* stream, size_t streamSize, uint8_t* workBuffer,
                                    Handle* colorList, int32_t pixelSize, uint8_t** outWorkBuffer,
                                    bool forceOpaque) {
    // 1. The 'argb' atoms.
    uint32_t count = 0;
    {
        // A separate first walk gives the final count, so the list is sized once, before any
        // colour is written.
        VectorStreamWalk walk(stream, streamSize);
        VectorStreamAtom a{};
        while (walk.Next(&a))
            if (a.type == kVYStreamAtomColor) ++count;
    }
    // 2. The colour list, 4 bytes an atom.
    VYStatus status = kErrNone;
    const Size listBytes = static_cast<Size>(4 * static_cast<uint64_t>(count));
    if (*colorList == nullptr) {
        *colorList = NewHandle(listBytes);
        // The work buffer is handed back even on this early return, so the caller keeps hold of
        // it.
        if (*colorList == nullptr) {
            *outWorkBuffer = workBuffer;
            return MemErrorOr(kErrMemFull);
        }
    } else {
        // A locked block cannot move, which could make growing it fail. The list only grows, so it
        // may keep more entries than this stream has colours.
        HUnlock(*colorList);
        if (GetHandleSize(*colorList) < listBytes) {
            if (VYStatus err = VYSetHandleSize(*colorList, listBytes)) {
                // Without a list the second walk still sizes the work buffer, and drawing falls
                // back on the band's default colour.
                DisposeHandle(*colorList);
                *colorList = nullptr;
                status = err;
            }
        }
    }
    // The list is still locked on return.
    if (*colorList != nullptr) HLock(*colorList);
    // 3. The work buffer for the largest path, and the colours.
    int32_t fillType = kVYPathFillEvenOdd;
    uint32_t entry = 0;
    // Capacity depends on the fill type, so this walk tracks fill atoms from the same even-odd
    // start as the drawing walk.
    VectorStreamWalk walk(stream, streamSize);
    VectorStreamAtom a{};
    while (walk.Next(&a)) {
        if (a.type == kVYStreamAtomFill) {
            fillType = static_cast<int32_t>(First32(a, static_cast<uint32_t>(fillType)));
        } else if (a.type == kVYStreamAtomPath) {
            // Tested first because DrawPathFits is also false for a malformed path, which is to be
            // skipped without recording an error.
            if (!UsablePath(a)) continue;
            // Asking before DrawPathSetup keeps the buffer made for earlier paths, since that call
            // would free it on finding the path too large.
            if (!DrawPathFits(a.data, a.dataBytes, fillType)) {
                // Too large for any buffer: not drawn (DrawPath finds the buffer too small), the walk goes on.
                status = kErrMemFull;
                continue;
            }
            uint8_t* made = DrawPathSetup(workBuffer, a.data, a.dataBytes, fillType);
            if (made == nullptr) status = kErrMemFull;
            // Null is stored too, because the old buffer is already freed by then; the next path
            // starts afresh. With needs of 320, 1280 and 640 edges, the 1280 buffer is kept for
            // the third.
            workBuffer = made;
        } else if (a.type == kVYStreamAtomColor && *colorList != nullptr && entry < count) {
            uint16_t argb[4] = {0, 0, 0, 0};
            // Components missing from a short atom stay 0: 6 bytes of data give alpha, red and
            // green, with blue 0.
            for (size_t i = 0; i < 4 && 2 * i + 2 <= a.dataBytes; ++i) argb[i] = LoadBE16(a.data + 2 * i);
            const RGBColor rgb{argb[1], argb[2], argb[3]};
            const uint32_t v = static_cast<uint32_t>(Color2Index(&rgb));
            const uint16_t alpha = forceOpaque ? 0xFFFF : argb[0];
            const uint32_t word = PathColorWord(v, alpha, pixelSize);
            std::memcpy(reinterpret_cast<uint8_t*>(**colorList) + 4 * entry, &word, 4);
            ++entry;
        }
    }
    *outWorkBuffer = workBuffer;
    return status;
}

void WalkAndDrawAllPaths(const CurveBandRecord* band, const uint8_t* inverseTable, bool hitTesting) {
    // With no work buffer nothing at all is drawn.
    if (band == nullptr || band->stream == nullptr || band->workBuffer == nullptr) return;
    PathDrawRecord r{};
    r.workBuffer = band->workBuffer;
    r.matrix = &band->matrix;
    r.clip = band->clip;
    r.color = band->defaultColor;
    r.baseAddress = band->baseAddress;
    r.bounds = &band->destRect;
    r.rowBytes = band->rowBytes;
    r.pixelSize = band->pixelSize;
    r.antiAliasFormat = static_cast<int32_t>(band->pixelFormat);
    // Dereferenced once for the whole walk, so the table's block must not move until the walk
    // ends.
    r.colorTable = band->colorTable != nullptr ? *band->colorTable : nullptr;
    r.inverseColorTable = inverseTable;
    r.fillType = kVYPathFillEvenOdd;
    // 1.0 in 16.16 fixed point, as is the miter limit, until an atom changes it.
    r.penWidth = 0x10000;
    r.miterLimit = 0x10000;
    r.antiAlias = hitTesting ? 0 : 1;
    // Declared outside the loop because r.transfer points at it for every path up to the next
    // transfer atom.
    TransferModeRecord transfer{};
    Fixed angle = 0, radius = 0;
    const uint8_t* colors = nullptr;
    size_t colorCount = 0;
    if (band->colorList != nullptr && *band->colorList != nullptr) {
        colors = reinterpret_cast<const uint8_t*>(*band->colorList);
        colorCount = static_cast<size_t>(GetHandleSize(band->colorList)) / 4;
    }
    size_t entry = 0;
    VectorStreamWalk walk(band->stream, band->streamSize);
    VectorStreamAtom a{};
    while (walk.Next(&a)) {
        switch (a.type) {
            case kVYStreamAtomFill:
                r.fillType = static_cast<int32_t>(First32(a, static_cast<uint32_t>(r.fillType)));
                break;
            case kVYStreamAtomPen:
                r.penWidth = static_cast<Fixed>(First32(a, static_cast<uint32_t>(r.penWidth)));
                break;
            case kVYStreamAtomMiter:
                r.miterLimit = static_cast<Fixed>(First32(a, static_cast<uint32_t>(r.miterLimit)));
                break;
            case kVYStreamAtomJoin:
                r.joinKind = static_cast<int32_t>(First32(a, static_cast<uint32_t>(r.joinKind)));
                break;
            case kVYStreamAtomCap:
                r.capKind = static_cast<int32_t>(First32(a, static_cast<uint32_t>(r.capKind)));
                break;
            case kVYStreamAtomColor:
                // A colour past the end of the list keeps the one before it.
                if (!hitTesting && colors != nullptr && entry < colorCount) std::memcpy(&r.color, colors + 4 * entry, 4);
                // Counted even when the colour is not used, so that the nth colour atom always
                // pairs with the nth list entry written by WalkAndConvertToRenderable.
                ++entry;
                break;
            case kVYStreamAtomAntiAlias:
                if (!hitTesting) r.antiAlias = First32(a, r.antiAlias) != 0;
                break;
            case kVYStreamAtomTransfer:
                if (!hitTesting && a.dataBytes >= kVYStreamTransferBytes &&
                    ReadTransferModeRecord(a.data, a.dataBytes, &transfer) == kErrNone) {
                    uint8_t kind = 0;
                    uint32_t flags = 0;
                    GetTransferInformation(&transfer, &kind, &flags);
                    r.transfer = &transfer;
                } else {
                    // A short or unreadable record cancels the earlier transfer mode instead of
                    // leaving it in force.
                    r.transfer = nullptr;
                }
                break;
            case kVYStreamAtomGradient:
                if (hitTesting) break;
                if (a.size <= kVYStreamNoGradientBytes) {
                    r.gradientStops = nullptr;
                    r.gradientStopBytes = 0;
                } else {
                    // The stops are not copied, so the stream must stay in place while paths are
                    // drawn.
                    r.gradientStops = a.data;
                    r.gradientStopBytes = a.dataBytes;
                }
                break;
            case kVYStreamAtomGradientType:
                if (!hitTesting) r.gradientType = static_cast<int32_t>(First32(a, static_cast<uint32_t>(r.gradientType)));
                break;
            case kVYStreamAtomAngle:
                if (!hitTesting) angle = static_cast<Fixed>(First32(a, static_cast<uint32_t>(angle)));
                break;
            case kVYStreamAtomRadius:
                if (!hitTesting) radius = static_cast<Fixed>(First32(a, static_cast<uint32_t>(radius)));
                break;
            case kVYStreamAtomCenter:
                // The centre changes only as a pair; with fewer than 8 bytes both old coordinates
                // stay.
                if (!hitTesting && a.dataBytes >= 8) {
                    r.centerX = static_cast<Fixed>(LoadBE32(a.data));
                    r.centerY = static_cast<Fixed>(LoadBE32(a.data + 4));
                }
                break;
            case kVYStreamAtomPath:
                if (!UsablePath(a)) break;
                r.path = a.data;
                r.pathBytes = a.dataBytes;
                // Chosen at each path, not when the atoms are read, so the type, angle and radius
                // atoms may come in any order before it. Type 0 takes the angle, any other the
                // radius.
                r.angleOrRadius = r.gradientType != 0 ? radius : angle;
                // The record is not reset afterwards, so later paths inherit the state until an
                // atom changes it.
                DrawPath(&r);
                break;
            default:
                break;
        }
    }
}
