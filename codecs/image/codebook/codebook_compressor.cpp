// The codebook video compressor: its selector table, registration and routines. The engine is in
// codebook_analysis.cpp, codebook_design.cpp, codebook_writers.cpp and codebook_frame.cpp.
#include "codecs/image/codebook/codebook_compressor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/image/codebook/codebook_codec_info.h"
#include "codecs/image/codebook/codebook_format.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Turns one source picture per BandCompress call into one codebook frame written at the caller's
// data pointer. PreCompress has to run first: it tells the host how far to extend the picture and
// makes the tile buffers, which stay in the globals until Close frees them. BandCompress gathers
// source, previous frame, colour table and rate request into one engine request, and runs it a
// second time as a key frame when the first pass reports a scene change. It then publishes the
// size, moves the data pointer on and, if the caller's flags ask, updates the previous frame.
constexpr OSType kYUVS = FourCC("yuvs");
constexpr OSType kYUVU = FourCC("yuvu");

// Rounds up to whole 4-pixel blocks: 5 gives 8, 8 stays 8, and 0 becomes 4, so there is at least
// one block. The result must agree with the extension PreCompress asks the host for.
int32_t RoundedSide(int32_t side) {
    const int32_t r = (side + 3) & ~3;
    return r <= 0 ? 4 : r;
}

// The first pixel of a pixel map that must hold `rows` rows of `width` pixels of `bpp` bytes; null when
// it does not.
UInt8* Origin(const PixMap& pm, int32_t width, int32_t rows, int32_t bpp, int32_t* rowBytes) {
    *rowBytes = VYGetPixMapPtrRowBytes(&pm);
    // Callers pass the rounded sides, so the map must already include the extension: a
    // 5-pixel-wide image at 4 bytes a pixel needs bounds 8 wide and rows of at least 32 bytes.
    if (pm.baseAddr == nullptr || *rowBytes < width * bpp || pm.bounds.bottom - pm.bounds.top < rows ||
        pm.bounds.right - pm.bounds.left < width)
        return nullptr;
    return reinterpret_cast<UInt8*>(pm.baseAddr) + static_cast<ptrdiff_t>(pm.bounds.top) * *rowBytes +
           static_cast<ptrdiff_t>(pm.bounds.left) * bpp;
}

// The rate request the frame driver reads at the start of the output buffer.
void WriteRateRequest(UInt8* out, const DataRateParams& r, int32_t frameNumber) {
    // The fields are big-endian at fixed offsets, and bytes 28 to 51 are left as they were. The
    // caller checks beforehand that the buffer has room for the request.
    StoreBE32(out, kVQRateRequestTag);
    // The rate is passed in units of 1024 bytes, rounded down: 102400 becomes 100.
    StoreBE32(out + 4, static_cast<uint32_t>(r.dataRate >> 10));
    StoreBE32(out + 8, static_cast<uint32_t>(r.dataRate + r.dataOverrun));
    StoreBE32(out + 12, static_cast<uint32_t>(r.frameDuration));
    StoreBE32(out + 16, 1000);
    StoreBE32(out + 20, static_cast<uint32_t>(r.keyFrameRate));
    StoreBE32(out + 24, static_cast<uint32_t>(frameNumber + 1));
    StoreBE32(out + 52, 0);
}

// The previous frame follows the picture the decoder now shows: every block a difference frame sent (the
// blocks it left alone stay as they were, so that slow changes still add up), or the whole frame after a
// key frame the compressor chose itself. The host brings it up to date only for the key frames it asks for.
void KeepAsPrevious(const UInt8* src, int32_t srcRowBytes, UInt8* prev, int32_t prevRowBytes, int32_t width,
                    int32_t height, int32_t bpp, const UInt8* changed) {
    // Blocks in a row. The width comes in as a multiple of 4, so no pixels are left over at the
    // right edge.
    const int32_t across = width / 4;
    for (int32_t y = 0; y < height; ++y) {
        const UInt8* s = src + static_cast<ptrdiff_t>(y) * srcRowBytes;
        UInt8* d = prev + static_cast<ptrdiff_t>(y) * prevRowBytes;
        if (changed == nullptr) {
            std::memmove(d, s, static_cast<size_t>(width) * bpp);
            continue;
        }
        // One flag byte per 4x4 block, row by row, so four pixel rows share a row of flags: at
        // width 16, pixel row 6 reads the flags from index 4 on.
        const UInt8* row = changed + static_cast<ptrdiff_t>(y / 4) * across;
        for (int32_t b = 0; b < across; ++b)
            if (row[b]) std::memmove(d + 4 * b * bpp, s + 4 * b * bpp, static_cast<size_t>(4 * bpp));
    }
}

}  // namespace

VYStatus VQ_COpen(VQCGlobals*, ComponentInstance self) {
    // The globals do not exist until this call makes them, which is why the first argument is
    // ignored.
    VQCGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus VQ_CClose(VQCGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The tile buffers are reached only through the globals, so they go first.
    DisposeTileContext(&g->tiles);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus VQ_CVersion(VQCGlobals*) {
    return static_cast<VYStatus>(kVQCodecVersion);
}

VYStatus VQ_CGetCodecInfo(VQCGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return StillGetCodecInfo(g->self, kVQCodecInfoID, info);
}

VYStatus VQ_CGetCompressionTime(VQCGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ*, CodecQ*, uint32_t* time) {
    // Zero stands for no estimate; the two quality arguments are left unchanged.
    if (time != nullptr) *time = 0;
    return kErrNone;
}

VYStatus VQ_CGetMaxCompressionSize(VQCGlobals*, PixMapHandle, const Rect* rect, int16_t, CodecQ, int32_t* size) {
    if (size == nullptr || rect == nullptr) return kErrParam;
    // Computed in 64 bits so that a very large rectangle is refused below instead of wrapping
    // round in the 32-bit result.
    const int64_t bytes = VQMaxFrameBytes(rect->right - rect->left, rect->bottom - rect->top);
    if (bytes > 0x7FFFFFFF) return kErrParam;
    *size = static_cast<int32_t>(bytes);
    return kErrNone;
}

VYStatus VQ_CPreCompress(VQCGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities* caps = p->capabilities;
    // The two packed YUV formats are taken as they come; for a source of another format the host
    // is asked for 32-bit pixels.
    const OSType format = p->srcPixMap.pixelFormat;
    if (format == kYUVS || format == kYUVU)
        p->wantedSourcePixelType = format;
    else
        caps->wantedPixelSize = 32;
    // The pixels missing to the next multiple of 4: width 5 asks for 3, width 8 for none, and an
    // empty side for 4. These match RoundedSide, which BandCompress uses to measure the extended
    // maps.
    caps->extendWidth = static_cast<int16_t>(f.width == 0 ? 4 : (-f.width) & 3);
    caps->extendHeight = static_cast<int16_t>(f.height == 0 ? 4 : (-f.height) & 3);
    // A band as high as the extended image makes the host hand over the whole frame in one call,
    // which BandCompress relies on.
    caps->bandMin = caps->bandInc = static_cast<int16_t>(f.height + caps->extendHeight);
    // The first strip pointer tells whether the buffers exist, so later calls reuse them.
    if (g->tiles.strips[0] == nullptr) {
        if (VYStatus err = MakeTileContext(&g->tiles)) return err;
    }
    return kErrNone;
}

VYStatus VQ_CBandCompress(VQCGlobals* g, CodecCompressParams* p) {
    if (p == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (g->tiles.strips[0] == nullptr) return kErrParam;  // PreCompress first
    const int32_t width = RoundedSide(f.width), height = RoundedSide(f.height);
    // 2. The colour table of an indexed image, its entries reduced to 8 bits.
    CTabHandle table = nullptr;
    // Only depth 8 codes colour-table indices, so the other depths go on with no table.
    if (f.depth == 8) {
        // A failing call may still have handed back a table, which is ours to dispose of.
        if (VYStatus err = GetImageDescriptionCTable(p->imageDescription, &table)) {
            if (table != nullptr) DisposeCTable(table);
            return err;
        }
        if (table == nullptr || *table == nullptr) return kErrParam;
        ColorTable& t = **table;
        // ctSize is the index of the last entry, not the count, hence the inclusive bound.
        // Components shrink from 16 to 8 bits: 0xFFFF becomes 0xFF.
        for (int i = 0; i <= t.ctSize; ++i) {
            t.ctTable[i].rgb.red >>= 8;
            t.ctTable[i].rgb.green >>= 8;
            t.ctTable[i].rgb.blue >>= 8;
        }
    }
    // Frees the table on every return below. The request points into the table, so it has to
    // outlive both engine passes.
    struct TableRelease {
        CTabHandle t;
        ~TableRelease() {
            if (t != nullptr) DisposeCTable(t);
        }
    } release{table};

    auto* out = reinterpret_cast<UInt8*>(p->data);
    if (out == nullptr || p->bufferSize < kVQFrameHeaderSize) return kErrCodecAborted;
    // 3. The rate request, and what the first bytes hold for a second try.
    UInt8 saved[kVQRateRequestBytes] = {};
    // A small buffer without a rate request is still allowed, so no more is saved than the buffer
    // holds.
    const size_t savedBytes = static_cast<size_t>(std::min<int32_t>(p->bufferSize, kVQRateRequestBytes));
    // A data rate of 0 means no limit: no request is written and the quality settings alone apply.
    if (p->dataRateParams != nullptr && p->dataRateParams->dataRate != 0) {
        if (p->bufferSize < kVQRateRequestBytes) return kErrCodecAborted;
        WriteRateRequest(out, *p->dataRateParams, p->frameNumber);
    }
    // Taken after the request is written, because the engine puts its frame over the same bytes; a
    // second pass needs the request back in place.
    std::memcpy(saved, out, savedBytes);
    // 4. The source and the previous frame.
    const OSType format = p->srcPixMap.pixelFormat == kYUVS || p->srcPixMap.pixelFormat == kYUVU
                              ? p->srcPixMap.pixelFormat
                              : OSType{32};
    // Whatever is not one of the YUV formats is read as 4 bytes a pixel, so its pixel size must
    // really be 32.
    if (format == 32 && p->srcPixMap.pixelSize != 32) return kErrParam;
    const int32_t bpp = format == 32 ? 4 : 2;
    int32_t srcRowBytes = 0, prevRowBytes = 0;
    const UInt8* src = Origin(p->srcPixMap, width, height, bpp, &srcRowBytes);
    if (src == nullptr) return kErrParam;
    UInt8* prev = nullptr;
    // With temporal quality 0 or no previous map, prev stays null and the frame is coded as a key
    // frame. A previous map that is given but has another format or is too small is an error, not
    // a reason to fall back to a key frame.
    if (p->temporalQuality != 0 && p->prevPixMap.baseAddr != nullptr) {
        if (p->prevPixMap.pixelFormat != p->srcPixMap.pixelFormat) return kErrParam;
        prev = Origin(p->prevPixMap, width, height, bpp, &prevRowBytes);
        if (prev == nullptr) return kErrParam;
    }
    // 5.
    const ICMFlushProcRecord flush = p->flushProcRecord;
    // With a flush procedure the buffer must hold the worst case before coding starts. Without
    // one, a smaller buffer is accepted and its size is passed on as the engine's limit.
    if (flush.flushProc != nullptr && VQMaxFrameBytes(width, height) > p->bufferSize) return kErrCodecAborted;
    // 6-7. The frame, and again as a key frame when it looks like a scene change.
    std::vector<UInt8> changed(static_cast<size_t>(width / 4) * static_cast<size_t>(height / 4));
    // The same request serves both passes; the second changes only the fields that make it a
    // difference frame.
    VQFrameRequest q;
    q.source = src;
    q.sourceRowBytes = srcRowBytes;
    q.previous = prev;
    q.previousRowBytes = prevRowBytes;
    q.width = width;
    q.height = height;
    q.output = out;
    q.outputSize = p->bufferSize;
    q.spatialQuality = p->spatialQuality;
    q.temporalQuality = p->temporalQuality;
    q.difference = prev != nullptr;
    q.depth = f.depth;
    q.tiles = &g->tiles;
    q.progress = p->progressProcRecord;
    q.pixelFormat = format;
    q.colourTable = table != nullptr ? *table : nullptr;
    q.changedBlocks = changed.data();
    int32_t similarity = 0;
    int32_t size = VQCompressRGB(q, &similarity);
    bool recoded = false;
    // A similarity of -1 is the engine's sign of a scene change. A failed first pass, with a
    // negative size, is not tried again.
    if (q.difference && size > 0 && similarity == -1) {
        std::memcpy(out, saved, savedBytes);
        // Only the request loses its previous frame. The local prev stays set, so the picture can
        // still be stored there at the end.
        q.previous = nullptr;
        q.previousRowBytes = 0;
        q.temporalQuality = 0;
        q.difference = false;
        // Later this makes KeepAsPrevious copy the whole picture, since a key frame replaces every
        // block.
        recoded = true;
        size = VQCompressRGB(q, &similarity);
    }
    // 8.
    if (size < 0) return static_cast<VYStatus>(static_cast<int16_t>(size));
    // Flushed before the description and data pointer change, so a failed flush leaves both as
    // they were.
    if (flush.flushProc != nullptr &&
        flush.flushProc(reinterpret_cast<Ptr>(out), size, flush.flushRefCon) != kErrNone)
        return kErrCodecAborted;
    StoreBES32(*p->imageDescription + kIDDataSize, size);
    p->data += size;
    // The similarity sits in the upper 16 bits and is capped at 254: 200 gives 200 * 65536, and
    // 300 gives 254 * 65536. Key frames, recoded ones included, report 0.
    p->similarity = q.difference ? std::min(similarity, 254) * 65536 : 0;
    // Either flag is enough. After a plain difference frame only the blocks marked in changed are
    // copied; a call without a previous map has nothing to update.
    if (prev != nullptr && (p->callerFlags & (kCodecFlagUpdatePrevious | kCodecFlagUpdatePreviousComp)))
        KeepAsPrevious(src, srcRowBytes, prev, prevRowBytes, width, height, bpp, recoded ? nullptr : changed.data());
    return kErrNone;
}

VYStatus VQ_CBusy(VQCGlobals*, ImageSequence) {
    // BandCompress finishes its work before it returns, so nothing is ever pending.
    return 0;
}

namespace {

// clang-format off
constexpr SelectorEntry kVQCompressorSelectors[] = {
    ROW(ComponentVersion, VQ_CVersion),
    CANDO,
    ROW(ComponentClose, VQ_CClose),
    ROW(ComponentOpen, VQ_COpen),
    ROW(ImageCodecGetCodecInfo, VQ_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, VQ_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, VQ_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, VQ_CPreCompress),
    ROW(ImageCodecBandCompress, VQ_CBandCompress),
    ROW(ImageCodecBusy, VQ_CBusy),
};
// clang-format on

// No base: every slot not listed answers the bad-selector status.
constexpr auto kVQCompressorRows = StillCodecRows(kVQCompressorSelectors, StillPattern::kSelfContained);
constexpr SelectorTable kVQCompressorTable{kVQCompressorRows.Rows(), kStillImageCodecNegativeCount,
                                           kStillImageCodecRanges};

// The same bytes are listed under two IDs. VQ_CGetCodecInfo asks for the second, so that entry has
// to stay even though the first holds the same data.
constexpr ComponentResourceSpec kVQCompressorResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kVQCodecInfo.data(), kVQCodecInfo.size(), true},
    {kCodecInfoResourceType, kVQCodecInfoID, kVQCodecInfo.data(), kVQCodecInfo.size()},
};

}  // namespace

// constinit has the record built at compile time, so it can be read during start-up whatever the
// order of other initialisers.
constinit const ComponentRegistration kVQCompressorRegistration{
    .description = {kImageCompressorComponentType, kVQCodecType, kVistrelManufacturer, 0, 0},
    .entry = VQ_CComponentDispatch,
    .name = "Codebook",
    .info = "Compresses 32-bit, 'yuvs' and 'yuvu' frames into codebook video ('cvid') frames",
    .version = kVQCodecVersion,
    .resources = kVQCompressorResources,
    .sourceFolder = "codecs/image/codebook",
};

// The selector table is a template argument, so the routines to call are fixed at compile time.
VYStatus VQ_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kVQCompressorTable>(params, storage);
}
