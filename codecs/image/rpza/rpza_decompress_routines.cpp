// The RPZA decompressor's routines: Open and Close, Preflight, the band calls, the size query, trimming
// and the small answers.
#include <algorithm>
#include <cstring>

#include "codecs/image/rpza/rpza_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

constexpr int16_t kDitherCopyTransfer = 64;
// One four-byte entry for each 14-bit index that the 8-bit decoders form from a 15-bit colour,
// 65536 bytes in all.
constexpr size_t kRemapEntriesBytes = 16384 * 4;

// The same-size flag wins when both flags are set, so a transfer counts as doubled only when the
// double-size flag stands alone.
bool Is2x(const CodecDecompressParams* p) {
    return (p->matrixFlags & kCodecMatrixSameSize) == 0 && (p->matrixFlags & kCodecMatrixDoubleSize) != 0;
}

// A pixel map without a format code is described by its depth, which works as one here because
// DecoderFor's cases are the plain depths 8, 16 and 32.
OSType FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

// Null means that no decoder draws this format; RPZA_DBeginBand turns it into an error before a
// band is set up.
RPZADecodeProc DecoderFor(OSType format, bool twice) {
    switch (format) {
        case 16:
            return twice ? DecompressRPZA16BERGB_2x : DecompressRPZA16BERGB;
        case 32:
            return twice ? DecompressRPZA32AR_2x : DecompressRPZA32AR;
        case 8:
            return twice ? DecompressRPZA8_2x : DecompressRPZA8;
        default:
            return nullptr;
    }
}

// Only the two 8-bit decoders read the table, so 16-bit and 32-bit bands never take the remap lock
// for drawing.
bool NeedsRemap(RPZADecodeProc d) {
    return d == DecompressRPZA8 || d == DecompressRPZA8_2x;
}

// Refreshes the remap table; the caller holds the remap lock.
VYStatus RefreshRemapTable(RPZADecompressorGlobals* g) {
    return UpdateRemapTable(nullptr, nullptr, &g->remap.table, 0, nullptr);
}

// The table's entries, or null when there is no table of the direct-colour size.
const UInt8* RemapEntries(const RPZADecompressorGlobals* g) {
    const Handle t = g->remap.table;
    if (t == nullptr || *t == nullptr ||
        GetHandleSize(t) < static_cast<Size>(kRemapTableHeaderSize + kRemapEntriesBytes))
        return nullptr;
    // The pointer leads into the handle's own block, so it holds only while the caller keeps the
    // remap lock; a refresh may replace or move the table.
    return reinterpret_cast<const UInt8*>(*t) + kRemapTableHeaderSize;
}

// The procedure receives the address of the pointer and may move it. Callers must therefore read
// the pointer again after each call and drop addresses taken from it earlier.
VYStatus LoadData(const ICMDataProcRecord& proc, Ptr* data, int32_t bytes) {
    return proc.dataProc(data, bytes, proc.dataRefCon);
}

int32_t BlocksAcross(int32_t width) {
    // Rounds up, so a partly filled block counts: width 5 gives 2 blocks, as does width 8.
    return (width + 3) / 4;
}

int32_t RowWorstCase(int32_t blocksAcross) {
    // The number of bytes asked of a data procedure for one block row, and the read limit for that
    // row afterwards. The two must stay equal, or the walk could read past what was loaded.
    return blocksAcross * kRPZAMaxBlockBytes;
}

// Calls a progress procedure when it has one; its answer.
VYStatus Progress(const ICMProgressProcRecord* p, int16_t message, Fixed done) {
    // Having no procedure counts as success, so callers need not test for one first.
    if (p == nullptr || p->progressProc == nullptr) return kErrNone;
    return p->progressProc(message, done, p->progressRefCon);
}

}  // namespace

// ---- Open, Close and the small answers ----

VYStatus RPZA_DOpen(RPZADecompressorGlobals*, ComponentInstance self) {
    // The globals parameter is ignored because this call creates them. The base is opened last,
    // and RPZA_DClose accepts a null base, so globals whose base did not open can still be closed.
    RPZADecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return StillOpenBase(self, &g->base);
}

VYStatus RPZA_DClose(RPZADecompressorGlobals* g, ComponentInstance self) {
    // Close accepts null globals, the state an instance is in when its globals were never made.
    if (g == nullptr) return kErrNone;
    // The base flushes its queue first, so no decoder reads the table once it goes.
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    {
        // The inner scope releases the lock before the globals are disposed of, since the mutex
        // lives inside them and must not be destroyed while held.
        std::lock_guard<std::mutex> hold(g->remapLock);
        StillDisposeRemapTable(&g->remap);
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus RPZA_DVersion(RPZADecompressorGlobals*) {
    return static_cast<VYStatus>(kRPZACodecVersion);
}

VYStatus RPZA_DGetCodecInfo(RPZADecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kRPZACodecInfoID, info);
}

VYStatus RPZA_DBusy(RPZADecompressorGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

VYStatus RPZA_DGetSimilarity(RPZADecompressorGlobals*, PixMapHandle, const Rect*,
                                    ImageDescriptionHandle, Ptr, Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus RPZA_DIsImageDescriptionEquivalent(RPZADecompressorGlobals*, ImageDescriptionHandle,
                                                   Boolean* equivalent) {
    // Any description is accepted without being looked at.
    if (equivalent != nullptr) *equivalent = 1;
    return kErrNone;
}

VYStatus RPZA_DInitialize(RPZADecompressorGlobals*, BaseCodecCapabilities* caps) {
    // The size of RPZAFrameRecord is given to the base here because RPZA_DBeginBand and
    // RPZA_DDrawBand treat band->frameStorage as that record. Fields added to the record are
    // covered by the sizeof.
    return StillInitialize(caps, static_cast<int32_t>(sizeof(RPZAFrameRecord)), false);
}

VYStatus RPZA_DEndBand(RPZADecompressorGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

VYStatus RPZA_DQueueStarting(RPZADecompressorGlobals* g) {
    // The remap state is shared by Preflight, the band calls and Close, so the queue calls take
    // the same lock before touching it.
    std::lock_guard<std::mutex> hold(g->remapLock);
    return StillQueueStarting(&g->remap);
}

VYStatus RPZA_DQueueStopping(RPZADecompressorGlobals* g) {
    std::lock_guard<std::mutex> hold(g->remapLock);
    return StillQueueStopping(&g->remap);
}

// ---- Preflight ----

VYStatus RPZA_DPreflight(RPZADecompressorGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities* caps = p->capabilities;
    // Blocks are four lines high, so bands have to start and grow in steps of four.
    caps->bandMin = caps->bandInc = 4;
    // The padding up to the next multiple of four: width 318 gives 2, making 320, and width 320
    // gives 0.
    caps->extendWidth = static_cast<int16_t>(-f.width & 3);
    caps->extendHeight = static_cast<int16_t>(-f.height & 3);
    // 16 bits stays the request for all destination depths other than 32 and 8.
    int16_t wanted = 16;
    switch (p->dstPixMap.pixelSize) {
        case 32:
            wanted = 32;
            break;
        case 8:
            // A dithered copy with accuracy above 512 asks for 16-bit output even on an 8-bit
            // destination; all other 8-bit cases use the 8-bit decoders with their own ordered
            // dither.
            wanted = p->transferMode == kDitherCopyTransfer && p->accuracy > 512 ? 16 : 8;
            break;
        default:
            break;
    }
    if (wanted == 8) {
        std::lock_guard<std::mutex> hold(g->remapLock);
        // Without a remap table the 8-bit decoders cannot draw, so the request falls back to 16
        // bits instead of failing the preflight.
        if (RefreshRemapTable(g) != kErrNone) wanted = 16;
        caps->flags |= kCodecCanDither;
    }
    if ((p->matrixFlags & kCodecMatrixSameSize) == 0) {
        if ((p->matrixFlags & kCodecMatrixDoubleSize) != 0 && wanted >= 8) {
            // Exact doubling is done by the 2x decoders. For other scalings an 8-bit request is
            // raised to 16, because there is no 8-bit decoder for those sizes.
            caps->flags |= kCodecCanScale;
        } else if (wanted <= 8) {
            wanted = 16;
        }
    }
    caps->wantedPixelSize = wanted;
    return kErrNone;
}

// ---- Bands ----

VYStatus RPZA_DBeginBand(RPZADecompressorGlobals* g, CodecDecompressParams* p,
                                BaseCodecBandRecord* band, uint32_t) {
    auto* fr = static_cast<RPZAFrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    fr->dataSize = p->bufferSize;
    const int32_t bandHeight = p->stopLine - p->startLine;
    // The height is later stored in the record as an int16_t, so larger values are refused here.
    if (bandHeight <= 0 || bandHeight > 0x7FFF) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width <= 0) return kErrParam;
    const bool twice = Is2x(p);
    int32_t width = f.width;
    const int16_t size = p->dstPixMap.pixelSize;
    // When the picture does not fill whole blocks and an unscaled destination has the size of the
    // source rectangle, that rectangle's width is used for clipping. For a picture 318 wide drawn
    // from a 320-wide rectangle, the last block is then drawn whole instead of being cut to two
    // columns.
    if ((bandHeight % 4 != 0 || width % 4 != 0) && !twice &&
        (size == 16 || size == 32 || (size == 8 && (p->transferMode & 0x40) != 0))) {
        const int32_t srcW = p->srcRect.right - p->srcRect.left, srcH = p->srcRect.bottom - p->srcRect.top;
        const Rect& b = p->dstPixMap.bounds;
        if (srcW == b.right - b.left && srcH == b.bottom - b.top && srcW > 0) width = srcW;
    }
    // The bytes from one block row to the next in the destination: four lines, or eight when
    // doubled.
    const int32_t advance = band->rowBytes * (twice ? 8 : 4);
    // Fills the frame record that RPZA_DDrawBand works from. It reads g->frameEnd at the moment it
    // is called, so on a first band it must run after the limit has been set.
    auto fill = [&](RPZADecodeProc decoder) {
        fr->blockRowAdvance = advance;
        fr->width = static_cast<int16_t>(width);
        fr->bandHeight = static_cast<int16_t>(bandHeight);
        fr->decoder = decoder;
        fr->dataEnd = g->frameEnd;
        fr->firstLine = p->startLine * (twice ? 2 : 1);
    };
    if ((p->conditionFlags & kCodecConditionFirstBand) == 0) {
        // A later band goes on in the frame its first band began; data outside that frame is not read.
        const UInt8* at = reinterpret_cast<const UInt8*>(band->codecData);
        // A position equal to frameEnd is accepted, since it only means that no data is left. With
        // a data procedure frameEnd is null and the range test does not apply.
        if (g->decoder == nullptr ||
            (g->frameEnd != nullptr && (at == nullptr || at < g->frameStart || at > g->frameEnd)))
            return kErrParam;
        fill(g->decoder);
        return kErrNone;
    }
    // Clearing both limits before anything can fail keeps a later band from being checked against
    // the previous frame.
    g->frameStart = g->frameEnd = nullptr;
    const bool loading = band->dataProcRecord.dataProc != nullptr;
    if (loading && LoadData(band->dataProcRecord, &band->codecData, kRPZAHeaderSize) != kErrNone)
        return kErrCodecAborted;
    RPZADecodeProc decoder = DecoderFor(FormatOf(p->dstPixMap), twice);
    if (decoder == nullptr) return kErrCodecUnsupportedSampling;
    VYStatus remapStatus = kErrNone;
    // The table depends on the destination's colours, so it is refreshed only when one of these
    // conditions reports a change, not for each frame.
    if (NeedsRemap(decoder) &&
        (p->conditionFlags & (kCodecConditionFirstFrame | kCodecConditionNewDepth |
                              kCodecConditionNewColorTable | kCodecConditionNewDestination)) != 0) {
        std::lock_guard<std::mutex> hold(g->remapLock);
        StillQueueStopping(&g->remap);
        // The status is kept and returned at the end, so the record and the data position are set
        // up even when the refresh fails.
        remapStatus = RefreshRemapTable(g);
    }
    g->decoder = decoder;
    const UInt8* start = reinterpret_cast<const UInt8*>(band->codecData);
    if (start == nullptr) return kErrParam;
    // The read limit: the buffer's size, or (when the caller gives none) the size the header states.
    if (!loading) {
        // A buffer size of zero or less means the size is unknown, so only a positive size can be
        // too short for the header.
        if (p->bufferSize > 0 && p->bufferSize < kRPZAHeaderSize) return kErrCodecBadData;
        const uint32_t stated = p->bufferSize > 0
                                    ? static_cast<uint32_t>(p->bufferSize)
                                    : std::max<uint32_t>(LoadBE32(start) & 0xFFFFFF, kRPZAHeaderSize);
        g->frameStart = start;
        g->frameEnd = start + stated;
    } else {
        g->frameStart = g->frameEnd = nullptr;  // each block row is bounded by what the procedure loaded
    }
    const UInt8 headerCode = start[0];
    const UInt8* at = start + kRPZAHeaderSize;
    // A band that starts lower down has to walk the block rows above it, as nothing in the frame
    // says where a row begins. A start line of 16 means walking four rows.
    if (p->startLine != 0) {
        if ((headerCode & 0xF0) == 0xF0) return kErrCodecUnsupportedSampling;
        const int32_t across = BlocksAcross(width);
        Ptr cursor = reinterpret_cast<Ptr>(const_cast<UInt8*>(at));
        for (int32_t row = 0; row < p->startLine / 4; ++row) {
            if (loading && LoadData(band->dataProcRecord, &cursor, RowWorstCase(across)) != kErrNone)
                return kErrCodecUnsupportedSampling;
            const UInt8* c = reinterpret_cast<const UInt8*>(cursor);
            const UInt8* end = loading ? c + RowWorstCase(across) : g->frameEnd;
            if (!RPZAWalkBlockRow(&c, end, across)) {
                // A frame cut short before the band: nothing of it is drawn.
                c = loading ? c : g->frameEnd;
                cursor = reinterpret_cast<Ptr>(const_cast<UInt8*>(c));
                break;
            }
            cursor = reinterpret_cast<Ptr>(const_cast<UInt8*>(c));
        }
        at = reinterpret_cast<const UInt8*>(cursor);
    }
    // From here on the band's data pointer is past the header, at the first opcode of the band's
    // first block row, where RPZA_DDrawBand expects it.
    band->codecData = reinterpret_cast<Ptr>(const_cast<UInt8*>(at));
    fill(decoder);
    return remapStatus;
}

// The decoder, the sizes and the read limit come from the frame record, not from the globals, so a
// band begun later cannot change them for this one. From the globals only the lock and the remap
// table are used.
VYStatus RPZA_DDrawBand(RPZADecompressorGlobals* g, BaseCodecBandRecord* band) {
    auto* fr = static_cast<RPZAFrameRecord*>(band->frameStorage);
    if (fr == nullptr || fr->decoder == nullptr || band->baseAddr == nullptr || band->codecData == nullptr)
        return kErrParam;
    const int32_t across = BlocksAcross(fr->width);
    const int32_t blockRows = (fr->bandHeight + 3) / 4;
    const bool loading = band->dataProcRecord.dataProc != nullptr;
    const ICMProgressProcRecord* progress = &band->progressProcRecord;
    // Locked only for the 8-bit decoders, and then held until the function returns, because the
    // decoder reads the table's memory throughout.
    std::unique_lock<std::mutex> hold(g->remapLock, std::defer_lock);
    const UInt8* remap = nullptr;
    if (NeedsRemap(fr->decoder)) {
        hold.lock();
        remap = RemapEntries(g);
        if (remap == nullptr) return kErrCodecUnsupportedSampling;
    }
    // The base gives the destination's top-left corner; the band starts at its own line.
    UInt8* dst =
        reinterpret_cast<UInt8*>(band->baseAddr) + static_cast<intptr_t>(fr->firstLine) * band->rowBytes;
    const int32_t rowBytes = band->rowBytes;
    // With neither a data nor a progress procedure there is nothing to call between rows, so a
    // single decoder call draws the whole band. Otherwise the loop below goes one block row at a
    // time.
    if (!loading && progress->progressProc == nullptr) {
        if (fr->dataEnd == nullptr) return kErrParam;
        const UInt8* data = reinterpret_cast<const UInt8*>(band->codecData);
        fr->decoder(dst, rowBytes, blockRows, across, &data, fr->dataEnd, remap, fr->width, fr->bandHeight);
        band->codecData = reinterpret_cast<Ptr>(const_cast<UInt8*>(data));
        return kErrNone;
    }
    Ptr cursor = band->codecData;
    for (int32_t row = 0; row < blockRows; ++row) {
        if (loading && LoadData(band->dataProcRecord, &cursor, RowWorstCase(across)) != kErrNone)
            return kErrCodecAborted;
        // Read only after the load, because the procedure may have moved the cursor to another
        // place.
        const UInt8* data = reinterpret_cast<const UInt8*>(cursor);
        const UInt8* end = loading ? data + RowWorstCase(across) : fr->dataEnd;
        if (end == nullptr) return kErrParam;
        // Each call draws one block row and gets the lines still visible from there. A band of 10
        // lines passes 10, 6 and 2, so the last row is cut to two lines.
        fr->decoder(dst, rowBytes, 1, across, &data, end, remap, fr->width, fr->bandHeight - 4 * row);
        cursor = reinterpret_cast<Ptr>(const_cast<UInt8*>(data));
        dst += fr->blockRowAdvance;
        // The fraction counts the rows before this one: four rows report 0, 0.25, 0.5 and 0.75,
        // never 1. A nonzero answer stops the band, with codecData moved past the rows already
        // done.
        if (Progress(progress, 1, FixDiv(row, blockRows)) != kErrNone) {
            band->codecData = cursor;
            return kErrCodecProgressAbort;
        }
    }
    band->codecData = cursor;
    return kErrNone;
}

// ---- The size query ----

VYStatus RPZA_DGetCompressedImageSize(RPZADecompressorGlobals*, ImageDescriptionHandle desc, Ptr data,
                                             int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* size) {
    if (size == nullptr) return kErrParam;
    if (data == nullptr) return kErrParam;
    // A record without a procedure in it counts as no record, and the data is then read straight
    // from memory.
    const bool loading = dataProc != nullptr && dataProc->dataProc != nullptr;
    if (!loading && bufferSize > 0 && bufferSize < kRPZAHeaderSize) return kErrCodecBadData;
    Ptr cursor = data;
    if (loading && LoadData(*dataProc, &cursor, kRPZAHeaderSize) != kErrNone)
        return kErrCodecUnsupportedSampling;
    const UInt8* start = reinterpret_cast<const UInt8*>(cursor);
    const UInt8 code = start[0];
    if (code == 0xE1 || code == 0xE0 || code == 0xF0) {
        const UInt32 stated = RPZAHeaderFrameSize(start);
        // A stated size is returned as it stands, without walking the blocks. A size of 0 counts
        // as not stated.
        if (stated != 0) {
            *size = static_cast<int32_t>(stated);
            return kErrNone;
        }
    }
    // Also reached by a 0xF0 frame whose stated size is 0; the block walk is only done for the
    // other header forms.
    if ((code & 0xF0) == 0xF0) return kErrCodecUnsupportedSampling;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    if (f.width <= 0 || f.height <= 0) return kErrParam;
    // Without a procedure the walk stays inside the data: the buffer's size, else the description's.
    const int32_t known = bufferSize > 0 ? bufferSize : f.dataSize;
    if (!loading && known <= 0) return kErrCodecBadData;
    const int32_t across = BlocksAcross(f.width);
    const UInt8* frameEnd = loading ? nullptr : start + known;
    cursor += kRPZAHeaderSize;
    int64_t walked = kRPZAHeaderSize;
    for (int32_t row = 0; row < (f.height + 3) / 4; ++row) {
        if (loading && LoadData(*dataProc, &cursor, RowWorstCase(across)) != kErrNone)
            return kErrCodecUnsupportedSampling;
        const UInt8* c = reinterpret_cast<const UInt8*>(cursor);
        // Taken after the load, so that c - before counts only the bytes of this row even if the
        // procedure moved the data.
        const UInt8* before = c;
        if (!RPZAWalkBlockRow(&c, loading ? c + RowWorstCase(across) : frameEnd, across))
            return kErrCodecBadData;
        walked += c - before;
        cursor = reinterpret_cast<Ptr>(const_cast<UInt8*>(c));
    }
    *size = static_cast<int32_t>(walked);
    return kErrNone;
}

// ---- Trimming ----

namespace {

// Where the trimmed frame goes: to the flush procedure if there is one, otherwise into the buffer.
// The size starts at the header's length because the header's place is reserved first and its
// final value is written last.
struct TrimOutput {
    ICMFlushProcRecord* flush;
    UInt8* buffer;
    int32_t capacity;  // of the buffer, without a flush procedure
    int32_t size = kRPZAHeaderSize;

    bool Flushing() const { return flush != nullptr && flush->flushProc != nullptr; }
    // Does not advance size itself; the caller adds n once the write has succeeded. A nonzero
    // answer from the flush procedure becomes an abort.
    VYStatus Put(const UInt8* bytes, int32_t n) {
        if (Flushing())
            return flush->flushProc(reinterpret_cast<Ptr>(const_cast<UInt8*>(bytes)), n, flush->flushRefCon)
                       ? kErrCodecAborted
                       : kErrNone;
        // Comparing with the room left, instead of adding n to size, avoids an overflow in the
        // sum.
        if (n > capacity - size) return kErrCodecAborted;  // never past the output buffer
        // memmove allows the output to overlap the input, as when a frame is trimmed within its
        // own buffer.
        std::memmove(buffer + size, bytes, static_cast<size_t>(n));
        return kErrNone;
    }
};

// Keeps the block rows that the rectangle touches and copies their opcodes unchanged, so nothing
// is decoded or compressed again. Trimming is vertical only: the rows keep their full width.
VYStatus TrimRows(ImageDescriptionHandle desc, Ptr input, int32_t inputSize, ICMDataProcRecord* dataProc,
               Ptr output, int32_t outputSize, ICMFlushProcRecord* flushProc, Rect* trimRect,
               ICMProgressProcRecord* progress) {
    const bool loading = dataProc != nullptr && dataProc->dataProc != nullptr;
    if (input == nullptr || trimRect == nullptr) return kErrParam;
    Ptr cursor = input;
    if (loading && LoadData(*dataProc, &cursor, kRPZAHeaderSize) != kErrNone) return kErrCodecAborted;
    if (!loading && inputSize < kRPZAHeaderSize) return kErrCodecAborted;
    const UInt8* header = reinterpret_cast<const UInt8*>(cursor);
    if ((header[0] & 0xF0) == 0xF0) return kErrParam;
    // Saved now because the header bytes may no longer be there at the end: later loads may move
    // the data, and the output may overlap the input.
    UInt8 code = header[0];
    TrimOutput out{flushProc, reinterpret_cast<UInt8*>(output), outputSize};
    if (out.Flushing()) {
        // The first header sent still carries the old size, as the new one is known only after the
        // last row.
        if (out.Put(header, kRPZAHeaderSize) != kErrNone) return kErrCodecAborted;
    } else if (output == nullptr || outputSize < kRPZAHeaderSize) {
        return kErrCodecAborted;
    }
    if (Progress(progress, 0, 0) != kErrNone) return kErrCodecProgressAbort;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    if (f.width <= 0 || f.height <= 0) return kErrParam;
    const int32_t across = BlocksAcross(f.width);
    const int32_t blockRows = (f.height + 3) / 4;
    // Rounds down to whole block rows: top 10 and bottom 30 give rows 2 to 7, both included. A
    // negative top starts at row 0.
    const int32_t first = trimRect->top < 0 ? 0 : trimRect->top / 4;
    const int32_t last = trimRect->bottom / 4;
    // With a data procedure the input size must cover at least one row of the largest possible
    // length, as that much is requested at a time.
    if (loading && inputSize < RowWorstCase(across)) return kErrCodecAborted;
    const UInt8* inputEnd = loading ? nullptr : reinterpret_cast<const UInt8*>(input) + inputSize;
    cursor += kRPZAHeaderSize;
    int32_t keptHeight = 0;
    // Rows above the first kept one are walked too, because only parsing them shows where the next
    // one starts. Rows after the last are not read.
    for (int32_t row = 0; row <= last && row < blockRows; ++row) {
        if (loading && LoadData(*dataProc, &cursor, RowWorstCase(across)) != kErrNone) return kErrCodecAborted;
        const UInt8* c = reinterpret_cast<const UInt8*>(cursor);
        const UInt8* before = c;
        if (!RPZAWalkBlockRow(&c, loading ? c + RowWorstCase(across) : inputEnd, across))
            return kErrCodecBadData;
        if (row >= first) {
            const auto n = static_cast<int32_t>(c - before);
            if (out.Put(before, n) != kErrNone) return kErrCodecAborted;
            out.size += n;
            keptHeight += 4;
        }
        cursor = reinterpret_cast<Ptr>(const_cast<UInt8*>(c));
        // When only row 0 is wanted, last is 0 and cannot be divided by, so the progress is given
        // as 0x10000, which is 1.0 in fixed point.
        if (Progress(progress, 1, last > 0 ? FixDiv(row, last) : 0x10000) != kErrNone)
            return kErrCodecProgressAbort;
    }
    UInt8 newHeader[4];
    // The code byte stays and the new size fills the low 24 bits: code 0xE1 with 0x1234 bytes
    // gives 0xE1001234.
    StoreBE32(newHeader, static_cast<UInt32>(code) << 24 | (static_cast<UInt32>(out.size) & 0xFFFFFF));
    if (out.Flushing()) {
        ICMFlushProcRecord* fp = flushProc;
        // These calls deliver the new header after the rows have gone out: a null pointer with 0,
        // the four header bytes, then a null pointer with the full size. They must run in this
        // order, and the first nonzero answer ends the sequence.
        if (fp->flushProc(nullptr, 0, fp->flushRefCon) ||
            fp->flushProc(reinterpret_cast<Ptr>(newHeader), 4, fp->flushRefCon) ||
            fp->flushProc(nullptr, out.size, fp->flushRefCon))
            return kErrCodecAborted;
    } else {
        std::memcpy(output, newHeader, 4);
    }
    // Moves the rectangle into the coordinates of the trimmed picture. With top 10 and bottom 30
    // two rows were dropped, so it becomes 2 to 22.
    trimRect->top = static_cast<int16_t>(trimRect->top - first * 4);
    trimRect->bottom = static_cast<int16_t>(trimRect->bottom - first * 4);
    UInt8* stored = reinterpret_cast<UInt8*>(*desc);
    // The description is changed only after all output has succeeded, so an error before this
    // point leaves it as it was. The height counts whole block rows: six kept rows give 24.
    StoreBE16(stored + kIDHeight, static_cast<UInt16>(keptHeight));
    StoreBE32(stored + kIDDataSize, static_cast<UInt32>(out.size));
    return kErrNone;
}

}  // namespace

VYStatus RPZA_DTrimImage(RPZADecompressorGlobals*, ImageDescriptionHandle desc, Ptr input,
                                int32_t inputSize, ICMDataProcRecord* dataProc, Ptr output,
                                int32_t outputSize, ICMFlushProcRecord* flushProc, Rect* trimRect,
                                ICMProgressProcRecord* progress) {
    const VYStatus err =
        TrimRows(desc, input, inputSize, dataProc, output, outputSize, flushProc, trimRect, progress);
    // The closing message 2 is sent on success and on error alike, and its answer is ignored, so
    // the result is always that of the trim.
    if (progress != nullptr && progress->progressProc != nullptr) Progress(progress, 2, 0);
    return err;
}
