// The animation compressor: its selector table, registration and routines. The line coders are in
// animation_coder.cpp.
#include "codecs/image/animation/animation_compressor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/image/animation/animation_codec_info.h"
#include "codecs/image/animation/animation_coder.h"
#include "codecs/image/animation/animation_format.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Any non-zero answer from the caller's procedure becomes the one abort status, so its own error
// code does not reach the host. With no procedure the answer is success.
VYStatus Progress(const ICMProgressProcRecord& p, int16_t message, Fixed done) {
    if (p.progressProc == nullptr) return kErrNone;
    return p.progressProc(message, done, p.progressRefCon) != kErrNone ? kErrCodecProgressAbort : kErrNone;
}

// There is no null test here: callers must first have seen that a flush procedure was given. The
// const is cast away because the procedure takes a Ptr.
VYStatus Flush(const ICMFlushProcRecord& f, const UInt8* data, int32_t bytes) {
    return f.flushProc(reinterpret_cast<Ptr>(const_cast<UInt8*>(data)), bytes, f.flushRefCon);
}

// Grey depths arrive as the depth plus 32, so 40 becomes 8 and 36 becomes 4, while 32 itself stays
// 32. The result is not checked: 35 comes out as 3, which RLE_CPreCompress refuses through
// CodedDepth.
int ReducedDepth(int depth) {
    return depth > 32 ? depth - 32 : depth;
}

// 24 is accepted although its source is read as 32-bit pixels, the size RLE_CPreCompress asks for.
bool CodedDepth(int d) {
    return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32;
}

// The first byte of a band's pixel map at its bounds' top left, as the coders read it.
const UInt8* BandOrigin(const PixMap& pm, int32_t* rowBytes) {
    *rowBytes = VYGetPixMapPtrRowBytes(&pm);
    if (pm.baseAddr == nullptr) return nullptr;
    const int32_t left = pm.bounds.left;
    ptrdiff_t offset = left;
    // The left edge in bytes, rounded down to the unit the coder reads: a 16-bit word at depth 1,
    // a 32-bit word at depths 2 and 4. A left of 20 at depth 4 is 10 bytes in and rounds to 8. The
    // default serves pixels of one byte.
    switch (pm.pixelSize) {
        case 1:
            offset = (left / 8) & ~1;
            break;
        case 2:
        case 4:
            offset = (left * pm.pixelSize / 8) & ~3;
            break;
        case 16:
            offset = ptrdiff_t{2} * left;
            break;
        case 32:
            offset = ptrdiff_t{4} * left;
            break;
        default:
            break;
    }
    return reinterpret_cast<const UInt8*>(pm.baseAddr) + offset +
           static_cast<ptrdiff_t>(pm.bounds.top) * *rowBytes;
}

// The 'imap' chunk of the first 'imap' source (8-bit 'raw ' map) at `out`; 0 when there is none or its map
// is empty or shorter than its rows. -1 when `limit` would be passed.
int64_t WriteMapChunk(const RLEGlobals* g, const CDSequenceDataSource* sources, UInt8* out,
                      const UInt8* limit) {
    const CDSequenceDataSource* s = sources;
    // Only the first map source counts: when it turns out unusable below, the search does not go
    // on to another.
    while (s != nullptr && s->sourceType != kRLEMapChunkType)
        s = s->next;
    if (s == nullptr || s->dataPtr == nullptr || s->dataDescription == nullptr) return 0;
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(s->dataDescription, &f) != kErrNone) return 0;
    if (f.cType != FourCC("raw ") || f.depth != 8 || f.width <= 0 || f.height <= 0 || s->dataSize <= 0)
        return 0;
    // The source gives no row length, so it is taken from the data size: 1000 bytes over 10 rows
    // make 100 per row, and a remainder is ignored.
    const int32_t rowBytes = s->dataSize / f.height;
    if (rowBytes < f.width) return 0;
    // Works on a copy, because the map has its own depth, width and line state, while the picture
    // coded after it still needs what RLE_CPreCompress stored in the globals.
    RLEGlobals m = *g;
    m.codedIndex = m.coderIndex = kRLEDepthIndex8;
    m.codedUnitsPerLine = RLEUnitsPerLine(8, f.width);
    // The map's rows may be narrower than its whole words: code them from a padded copy.
    const int32_t padded = m.codedUnitsPerLine * 4;
    const int32_t keepBits = (8 * f.width) & 31;
    // Marks the pixels of the last 32-bit word that belong to the map, from the high end: a width
    // of 5 leaves 40 & 31 = 8 bits and gives 0xFF000000. 0 means that the last word is full.
    m.lastWordMask = keepBits == 0 ? 0 : ~(0xFFFFFFFFu >> keepBits);
    // Without a previous map and with tolerances of 0, each map is coded on its own and exactly.
    m.prevBase = nullptr;
    m.lineState = static_cast<int32_t>(0x80000000u);
    m.cflags = 0;
    m.tolerances = 0;
    if (limit - out < kRLEMapHeaderSize) return -1;
    // The header is skipped now and filled in last, since its chunk words need the coded size.
    UInt8* p = out + kRLEMapHeaderSize;
    std::vector<UInt8> rows(static_cast<size_t>(padded) * static_cast<size_t>(f.height), 0);
    const auto* map = static_cast<const UInt8*>(s->dataPtr);
    for (int32_t y = 0; y < f.height; ++y)
        std::memcpy(rows.data() + static_cast<ptrdiff_t>(y) * padded,
                    map + static_cast<ptrdiff_t>(y) * rowBytes, static_cast<size_t>(f.width));
    m.srcBase = rows.data();
    m.srcRowBytes = padded;
    m.codeLines = f.height;
    if (CompressRLE(&m, &p, limit) < 0) return -1;
    const int64_t size = p - out;
    // A map too large for a chunk is left out instead of failing the frame. The caller gets 0 and
    // writes the picture over these bytes.
    if (size > kRLEMaxChunkSize) return 0;
    StoreBE32(out, kRLEAuxiliaryChunk | static_cast<UInt32>(size));
    StoreBE32(out + 4, kRLEMapChunkType);
    // Behind the outer chunk word and the type lies a complete key picture, hence the 8 bytes
    // less: a 100-byte chunk holds a 92-byte picture. Its header has the layout RLE_CBandCompress
    // writes, except that the last field carries the width.
    StoreBE32(out + 8, kRLEKeyFrameChunk | static_cast<UInt32>(size - 8));
    StoreBE16(out + 12, 8);
    StoreBE16(out + 14, 0);
    StoreBE16(out + 16, 0);
    StoreBE16(out + 18, static_cast<UInt16>(f.height));
    StoreBE16(out + 20, static_cast<UInt16>(f.width));
    return size;
}

}  // namespace

// From 1 to 0x400 a higher quality never gives a larger tolerance. Only the low 16 bits of the
// quality count, and values above 0x400 are folded back first: 0x600 works as 0x200, and anything
// over 0x800 as 0x400, whose tolerance is 0.
int16_t RLEToleranceOf(CodecQ quality, int depth) {
    int32_t q = static_cast<int16_t>(quality);
    if (q > 0x800)
        q = 0x400;
    else if (q > 0x400)
        q -= 0x400;
    // Up to 16 bits there is one step for each 0x100 of quality: 0x200 gives 2 and 0 gives 4.
    if (depth <= 16) return static_cast<int16_t>((0x400 - q) >> 8);
    // For deeper images the steps get narrower as the quality falls, and the ranges join without a
    // gap: 0x380 gives 1, 0x300 gives 2, 0x200 gives 6, 0x100 gives 10 and 1 gives 17. Quality 0
    // stands apart and answers 0.
    if (q > 0x300) return static_cast<int16_t>((0x400 - q) >> 7);
    if (q > 0x100) return static_cast<int16_t>(((0x300 - q) >> 6) + 2);
    if (q == 0) return 0;
    return static_cast<int16_t>(((0x100 - q) >> 5) + 10);
}

// The new globals carry the state from RLE_CPreCompress through all the bands of a frame. The
// instance is kept in them because RLE_CGetCodecInfo finds its resource through it.
VYStatus RLE_COpen(RLEGlobals*, ComponentInstance self) {
    RLEGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus RLE_CClose(RLEGlobals* g, ComponentInstance self) {
    if (g != nullptr) DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus RLE_CVersion(RLEGlobals*) {
    return static_cast<VYStatus>(kRLECodecVersion);
}

VYStatus RLE_CGetCodecInfo(RLEGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return StillGetCodecInfo(g->self, kRLECodecInfoID, info);
}

VYStatus RLE_CGetCompressionTime(RLEGlobals*, PixMapHandle, const Rect*, int16_t depth,
                                        CodecQ* spatialQuality, CodecQ* temporalQuality, uint32_t* time) {
    if (time != nullptr) *time = 0;
    if (ReducedDepth(depth) > 8) {
        // At 24 and 32 bits RLEToleranceOf answers 0, exact coding, for quality 0 but its widest
        // tolerance, 17, for quality 1. Raising 0 to 1 keeps the lowest setting on the loose side.
        if (spatialQuality != nullptr && *spatialQuality == 0) *spatialQuality = 1;
    } else {
        // Pixels of 8 bits or fewer are coded exactly, whatever quality was asked for. A temporal
        // quality of 0 stays 0, because RLE_CBandCompress takes it as the request for no previous
        // frame.
        if (spatialQuality != nullptr) *spatialQuality = kCodecLosslessQuality;
        if (temporalQuality != nullptr && *temporalQuality != 0) *temporalQuality = kCodecLosslessQuality;
    }
    return kErrNone;
}

// Answers the larger of two estimates, one from the plain row size and one from a bound for each
// line. For 320 by 240 at depth 8 they are (321 + 16) * 240 = 80880 and 566 * 240 + 31 = 135871,
// so the answer is 135871.
VYStatus RLE_CGetMaxCompressionSize(RLEGlobals*, PixMapHandle, const Rect* rect, int16_t depth, CodecQ,
                                           int32_t* size) {
    if (size == nullptr || rect == nullptr) return kErrParam;
    const int d = ReducedDepth(depth);
    // The arithmetic is 64-bit, so a huge rectangle is caught by the check against the 32-bit
    // limit below instead of wrapping. Inverted rectangles are refused and empty ones pass.
    const int64_t w = int64_t{rect->right} - rect->left, h = int64_t{rect->bottom} - rect->top;
    if (w < 0 || h < 0) return kErrParam;
    int64_t line = 0;
    switch (d) {
        case 1:
            line = (5 * w + 75) / 16 + 1;
            break;
        case 2:
            line = (7 * w + 105) / 16 + 1;
            break;
        case 4:
            line = (7 * w + 49) / 8 + 1;
            break;
        case 8:
            line = (7 * w + 21) / 4 + 1;
            break;
        case 16:
            line = (5 * w + 5) / 2 + 1;
            break;
        case 24:
            line = 3 * w + 4;
            break;
        case 32:
            line = (7 * w + 7) / 2 + 1;
            break;
        default:
            return kErrParam;
    }
    const int64_t bytes = std::max(((w * d + 15) / 8 + 16) * h, line * h + 31);
    if (bytes > 0x7FFFFFFF) return kErrParam;
    *size = static_cast<int32_t>(bytes);
    return kErrNone;
}

VYStatus RLE_CGetMaxCompressionSizeWithSources(RLEGlobals* g, PixMapHandle src, const Rect* rect,
                                                      int16_t depth, CodecQ quality,
                                                      CDSequenceDataSourcePtr sources, int32_t* size) {
    if (VYStatus err = RLE_CGetMaxCompressionSize(g, src, rect, depth, quality, size)) return err;
    for (const CDSequenceDataSource* s = sources; s != nullptr; s = s->next) {
        if (s->sourceType != kRLEMapChunkType) continue;
        // The map chunk shares the buffer with the picture, and the size is doubled to make room
        // for it. The test comes first so that the result fits: 0x3FFFFFFF doubles to 0x7FFFFFFE.
        // One doubling is made, as WriteMapChunk codes one map at most.
        if (*size > 0x3FFFFFFF) return kErrParam;
        *size *= 2;
        break;
    }
    return kErrNone;
}

// Derives the line layout from the image description. It has to run before RLE_CBandCompress,
// which refuses to work while codedUnitsPerLine is not positive.
VYStatus RLE_CPreCompress(RLEGlobals* g, CodecCompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities* caps = p->capabilities;
    if (caps == nullptr) return kErrParam;
    const int d = ReducedDepth(f.depth);
    if (!CodedDepth(d) || f.width <= 0) return kErrParam;
    caps->wantedPixelSize = d == 24 ? 32 : f.depth;
    caps->bandMin = 1;
    caps->bandInc = 1;
    caps->extendWidth = 0;
    caps->extendHeight = 0;
    caps->time = 0;
    caps->flags |= 0x20;
    g->cflags = 0;
    g->codeLines = f.height;
    const int b = d == 24 ? 32 : d;
    if (b == 1) {
        // At depth 1 a unit is a 16-bit word: a width of 20 takes 2 units, and the mask 0xF000
        // marks the 4 pixels used in the second.
        g->codedUnitsPerLine = (f.width + 15) / 16;
        const int keep = f.width & 15;
        g->lastWordMask = keep == 0 ? 0 : (0xFFFFu << (16 - keep)) & 0xFFFF;
    } else {
        const int keep = (b * f.width) & 31;
        g->lastWordMask = keep == 0 ? 0 : ~(0xFFFFFFFFu >> keep);
        // Below 16 bits a unit is a 32-bit word of several pixels, from 16 bits up it is one
        // pixel. A width of 10 at depth 4 makes 40 bits, so 2 units with the mask 0xFF000000.
        g->codedUnitsPerLine = b < 16 ? (b * f.width + 31) / 32 : f.width;
    }
    g->codedDepth = static_cast<int16_t>(d);
    // The two indexes differ only at 24 bits, where codedIndex follows the 32-bit pixels that are
    // read and coderIndex the image's own depth.
    g->codedIndex = static_cast<int16_t>(RLEDepthIndex(b));
    g->coderIndex = static_cast<int16_t>(RLEDepthIndex(d));
    g->unitCode = kRLEUnitCodes[g->codedIndex];
    return kErrNone;
}

// Codes one band in one of three ways: a whole frame in one piece, a band appended in the buffer,
// or line by line through the flush procedure. Sizes, unit counts and the previous-frame choice
// stay in the globals between bands, so the bands of a frame must come in order, beginning with
// the one flagged as first.
VYStatus RLE_CBandCompress(RLEGlobals* g, CodecCompressParams* p) {
    const ICMProgressProcRecord& progress = p->progressProcRecord;
    const ICMFlushProcRecord& flush = p->flushProcRecord;
    const bool flushing = flush.flushProc != nullptr;
    if (VYStatus err = Progress(progress, kCodecProgressOpen, 0)) return err;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (g->codedUnitsPerLine <= 0 || p->data == nullptr) return kErrParam;
    // The frame's size goes to the image description; the buffer size stays the buffer's (the host checks
    // the frame against it after the last band).
    const bool firstBand = (p->conditionFlags & kCodecConditionFirstBand) != 0;
    if (firstBand) {
        if (p->bufferSize <= 0) return kErrParam;
        g->bufferBytes = p->bufferSize;
    }
    const int32_t bandLines = p->stopLine - p->startLine;
    if (bandLines <= 0 || p->startLine < 0 || p->stopLine > f.height) return kErrParam;
    UInt8* const frame = reinterpret_cast<UInt8*>(p->data);
    const UInt8* const limit = frame + g->bufferBytes;
    const bool word = g->codedIndex == kRLEDepthIndex1;
    // The lines end in a closing marker, two bytes at depth 1 and one at other depths. It may
    // stand only after the last band, so each later band first steps back over the one before it.
    const int32_t marker = word ? 2 : 1;
    int64_t mapSize = 0;
    UInt8* out = frame;

    int32_t srcRowBytes = 0, prevRowBytes = 0;
    const UInt8* src = BandOrigin(p->srcPixMap, &srcRowBytes);
    if (src == nullptr) return kErrParam;
    g->srcBase = src;
    g->srcRowBytes = srcRowBytes;

    if (firstBand) {
        g->mapBytes = 0;
        // A flushed frame gets no map chunk: its lines are coded at the start of the buffer and
        // handed out at once, so mapBytes stays 0 there.
        if (!flushing) {
            mapSize = WriteMapChunk(g, p->sourceData, frame, limit);
            if (mapSize < 0) return kErrParam;
            g->mapBytes = static_cast<int32_t>(mapSize);
        }
        const int d = g->codedDepth;
        // The temporal tolerance goes in the high half and the spatial one in the low half: at
        // depth 16, qualities 0x200 and 0x400 give 0x00020000.
        g->tolerances = static_cast<UInt32>(static_cast<UInt16>(RLEToleranceOf(p->temporalQuality, d)))
                            << 16 |
                        static_cast<UInt16>(RLEToleranceOf(p->spatialQuality, d));
        // All units count as unchanged at first, and every band takes off what it coded. What
        // remains after the last band gives the similarity.
        g->totalUnits = g->unchangedUnits =
            static_cast<uint32_t>(g->codedUnitsPerLine) * static_cast<uint32_t>(f.height);
        g->cflags &= ~(kRLEFlagUpdatePrevious | kRLEFlagBanded);
        g->prevBase = nullptr;
        // Decided once per frame: later bands look for a previous frame only if prevBase was set
        // here.
        if (p->temporalQuality != 0 && p->prevPixMap.baseAddr != nullptr) {
            g->prevBase = const_cast<UInt8*>(BandOrigin(p->prevPixMap, &prevRowBytes));
            g->prevRowBytes = prevRowBytes;
            if (p->callerFlags & (0x4 | 0x40)) g->cflags |= kRLEFlagUpdatePrevious;
        }
        g->headerStart = 0;
        g->headerCount = 0;
        out = frame + mapSize;
        // The one-piece form needs the whole frame in one call with nobody watching its progress,
        // because its start line and line count are known only after all lines are coded.
        if (!flushing && progress.progressProc == nullptr && bandLines == f.height) {
            g->frameBytes = 0;
            g->lineState = static_cast<int32_t>(0x80000000u);
            if (limit - out < kRLEPictureHeaderSize + kRLEHeaderExtensionSize) return kErrParam;
            StoreBE32(out, 0);
        } else {
            g->lineState = 0;
            g->cflags |= kRLEFlagBanded;
            if (limit - out < kRLEPictureHeaderSize) return kErrParam;
            StoreBE32(out, 0);
            StoreBE16(out + 4, 0);
            g->frameBytes = kRLEPictureHeaderSize;
            if (flushing && Flush(flush, out, kRLEPictureHeaderSize) != kErrNone) return kErrCodecProgressAbort;
        }
    } else if (g->prevBase != nullptr) {
        // A later band: the previous frame's band lies where the caller says.
        g->prevBase = const_cast<UInt8*>(BandOrigin(p->prevPixMap, &prevRowBytes));
        g->prevRowBytes = prevRowBytes;
    }
    UInt8* const picture = frame + g->mapBytes;

    auto chunkWord = [&](bool keyBit) {
        return static_cast<UInt32>(g->frameBytes) |
               (keyBit && (g->cflags & kRLEFlagKeyFrame) ? kRLEKeyFrameChunk : 0);
    };
    if (!(g->cflags & kRLEFlagBanded)) {
        // One piece: lines after the chunk word, header length and header extension.
        UInt8* lines = picture + kRLEPictureHeaderSize + kRLEHeaderExtensionSize;
        UInt8* q = lines;
        g->codeLines = bandLines;
        const int64_t coded = CompressRLE(g, &q, limit);
        if (coded < 0) return kErrParam;
        // The subtraction is capped, so the unsigned count stops at 0 instead of wrapping.
        g->unchangedUnits -= static_cast<uint32_t>(std::min<int64_t>(coded, g->unchangedUnits));
        // With no unit coded there is no start line or count to record: the header length is 0 and
        // the closing bytes move up over the space reserved for the extension.
        if (coded == 0) {
            StoreBE16(picture + 4, 0);
            std::memmove(picture + kRLEPictureHeaderSize, lines, static_cast<size_t>(q - lines));
            q -= kRLEHeaderExtensionSize;
        } else {
            StoreBE16(picture + 4, kRLEHeaderExtensionSize);
            StoreBE16(picture + 6, g->headerStart);
            StoreBE16(picture + 8, 0);
            StoreBE16(picture + 10, g->headerCount);
            StoreBE16(picture + 12, 0);
        }
        const int64_t bytes = q - picture;
        if (bytes > kRLEMaxChunkSize) return kErrCodecAborted;
        g->frameBytes = static_cast<int32_t>(bytes);
        StoreBE32(picture, chunkWord(true));
    } else if (!flushing) {
        // The first band has only the picture header before it. Later ones start on the old
        // closing marker, so that their lines overwrite it.
        if (!(p->conditionFlags & kCodecConditionFirstBand)) g->frameBytes -= marker;
        UInt8* start = picture + g->frameBytes;
        UInt8* q = start;
        g->codeLines = bandLines;
        const int64_t coded = CompressRLE(g, &q, limit);
        if (coded < 0) return kErrParam;
        g->unchangedUnits -= static_cast<uint32_t>(std::min<int64_t>(coded, g->unchangedUnits));
        const int64_t total = g->frameBytes + (q - start);
        if (total > kRLEMaxChunkSize) return kErrCodecAborted;
        g->frameBytes = static_cast<int32_t>(total);
        StoreBE32(picture, chunkWord(true));
    } else {
        if (!(p->conditionFlags & kCodecConditionFirstBand)) {
            // Here a null data pointer is used to place the output at an offset in the frame, in
            // this case on the previous band's marker.
            g->frameBytes -= marker;
            if (Flush(flush, nullptr, g->frameBytes) != kErrNone) return kErrCodecAborted;
        }
        int64_t lineBytes = 0;
        for (int32_t line = p->startLine; line < p->stopLine; ++line) {
            // Every line is coded at the start of the buffer over the one before, which has
            // already been handed out.
            UInt8* q = frame;
            g->codeLines = 1;
            const int64_t coded = CompressRLE(g, &q, limit);
            if (coded < 0) return kErrParam;
            g->unchangedUnits -= static_cast<uint32_t>(std::min<int64_t>(coded, g->unchangedUnits));
            // Each one-line run of the coder closes itself, so the marker is held back here and
            // written once after the last line of the band.
            const int32_t n = static_cast<int32_t>(q - frame) - marker;
            if (Flush(flush, frame, n) != kErrNone) return kErrCodecAborted;
            lineBytes += n;
            if (g->frameBytes + lineBytes + marker > kRLEMaxChunkSize) return kErrCodecAborted;
            if (VYStatus err = Progress(progress, kCodecProgressUpdatePercent,
                                     FixDiv(line - p->startLine, p->stopLine - p->startLine)))
                return err;
        }
        g->frameBytes += static_cast<int32_t>(lineBytes) + marker;
        UInt8 end[2] = {0, 0};
        if (word) end[0] = 0x80;
        if (Flush(flush, end, marker) != kErrNone) return kErrCodecAborted;
        // Goes back to the start to replace the zero chunk word sent with the first band by the
        // size so far, then on to the end of the frame. This is done after every band, so the
        // stored size is current each time.
        if (Flush(flush, nullptr, 0) != kErrNone) return kErrCodecProgressAbort;
        UInt8 chunk[4];
        StoreBE32(chunk, static_cast<UInt32>(g->frameBytes));
        if (Flush(flush, chunk, 4) != kErrNone) return kErrCodecAborted;
        if (Flush(flush, nullptr, g->frameBytes) != kErrNone) return kErrCodecProgressAbort;
    }
    if (VYStatus err = Progress(progress, kCodecProgressClose, 0)) return err;
    if (p->conditionFlags & kCodecConditionLastBand) {
        int32_t s = 0;
        if (g->totalUnits != 0) {
            // Scales the unchanged share to 0 to 255: of 1000 units, 1000 unchanged give 256 - 1 =
            // 255 and 500 give 127. A single one rounds to 0 and is raised to 1, so 0 is left for
            // a frame with no unchanged unit.
            s = static_cast<int32_t>((uint64_t{g->unchangedUnits} * 256) / g->totalUnits);
            if (s > 0) --s;
            if (s == 0 && g->unchangedUnits != 0) s = 1;
        }
        p->similarity = static_cast<Fixed>(s) << 16;
        StoreBE32(reinterpret_cast<UInt8*>(*p->imageDescription) + kIDDataSize,
                  static_cast<UInt32>(g->mapBytes + g->frameBytes));
    }
    return kErrNone;
}

// Answers 0 because RLE_CBandCompress does its coding before it returns and leaves nothing
// running.
VYStatus RLE_CBusy(RLEGlobals*, ImageSequence) {
    return 0;
}

namespace {

// clang-format off
constexpr SelectorEntry kRLECompressorSelectors[] = {
    ROW(ComponentVersion, RLE_CVersion),
    CANDO,
    ROW(ComponentClose, RLE_CClose),
    ROW(ComponentOpen, RLE_COpen),
    ROW(ImageCodecGetCodecInfo, RLE_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, RLE_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, RLE_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, RLE_CPreCompress),
    ROW(ImageCodecBandCompress, RLE_CBandCompress),
    ROW(ImageCodecBusy, RLE_CBusy),
    ROW(ImageCodecGetMaxCompressionSizeWithSources, RLE_CGetMaxCompressionSizeWithSources),
};
// clang-format on

// No base: every slot not listed answers the bad-selector status.
constexpr auto kRLECompressorRows = StillCodecRows(kRLECompressorSelectors, StillPattern::kRefuseRest);
constexpr SelectorTable kRLECompressorTable{kRLECompressorRows.Rows(), kStillImageCodecNegativeCount,
                                            kStillImageCodecRanges};

// The same bytes stand under two IDs: the public one and the codec's own, which RLE_CGetCodecInfo
// asks for.
constexpr ComponentResourceSpec kRLECompressorResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kRLECodecInfo.data(), kRLECodecInfo.size(), true},
    {kCodecInfoResourceType, kRLECodecInfoID, kRLECodecInfo.data(), kRLECodecInfo.size()},
};

}  // namespace

constinit const ComponentRegistration kRLECompressorRegistration{
    .description = {kImageCompressorComponentType, kRLECodecType, kVistrelManufacturer, 0, 0},
    .entry = RLE_CComponentDispatch,
    .name = "Animation",
    .info = "Compresses frames of every depth into animation ('rle ') frames",
    .version = kRLECodecVersion,
    .resources = kRLECompressorResources,
    .sourceFolder = "codecs/image/animation",
};

VYStatus RLE_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kRLECompressorTable>(params, storage);
}
