// The graphics compressor: its selector table, registration and routines. The coding engine is in
// graphics_coder.cpp.
#include "codecs/image/graphics/graphics_compressor.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "codecs/image/common/still_tables.h"
#include "codecs/image/graphics/graphics_codec_info.h"
#include "codecs/image/graphics/graphics_format.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// One mutex for the whole process, made on first use. SMC_CGetCodecInfo and SMC_CClose hand this
// same lock to the codec info helpers, so both must go on getting it from here.
std::mutex& CodecInfoLock() {
    static std::mutex lock;
    return lock;
}

// Without a procedure the answer is success, so callers need no test of their own. Whatever status
// a procedure returns to stop the work is replaced by kErrCodecProgressAbort. `done` is 16.16, so
// 0x8000 is half way.
VYStatus Progress(const ICMProgressProcRecord& p, int16_t message, Fixed done) {
    if (p.progressProc == nullptr) return kErrNone;
    return p.progressProc(message, done, p.progressRefCon) != kErrNone ? kErrCodecProgressAbort : kErrNone;
}

// The top byte stands for the leftmost pixel. A width of 10 leaves 10 & 3 = 2 pixels in the last
// block, giving 0xFFFF0000; a multiple of 4 gives 0, meaning the last block is whole.
UInt32 RightEdgeMask(int32_t width) {
    switch (width & 3) {
        case 1:
            return 0xFF000000u;
        case 2:
            return 0xFFFF0000u;
        case 3:
            return 0xFFFFFF00u;
        default:
            return 0;
    }
}

// The top-left pixel of a band's pixel map and its row bytes; null when it cannot hold `lines` lines of
// `width` 8-bit pixels.
const UInt8* BandOrigin(const PixMap& pm, int32_t lines, int32_t width, int32_t* rowBytes) {
    *rowBytes = VYGetPixMapPtrRowBytes(&pm);
    // Comparing row bytes with the width also refuses negative row bytes, since CompressBand has
    // already required a positive width.
    if (pm.baseAddr == nullptr || pm.pixelSize != 8 || *rowBytes < width || pm.bounds.bottom - pm.bounds.top < lines ||
        pm.bounds.right - pm.bounds.left < width)
        return nullptr;
    // The bounds' top left is an offset into the pixels at baseAddr: with top 16, left 8 and 640
    // bytes a row, the band begins 16 x 640 + 8 = 10248 bytes in.
    return reinterpret_cast<const UInt8*>(pm.baseAddr) + pm.bounds.left +
           static_cast<ptrdiff_t>(pm.bounds.top) * *rowBytes;
}

// Similarity to the previous frame as 16.16: 255 x the skipped share of the image's blocks, at least 1.0
// when any block was skipped.
Fixed Similarity(uint64_t skipped, uint64_t blocks) {
    // Returning 0 here avoids a division by zero and keeps 0 for frames with nothing skipped,
    // which the floor of 1.0 below would otherwise hide.
    if (blocks == 0 || skipped == 0) return 0;
    const uint64_t share = (skipped << 16) / blocks;
    // With 100 of 400 blocks skipped the share is 0x4000 and the value 63.75. With 1 of 1000 the
    // share is 65 and 255 x 65 = 16575 is under 0x10000, so the next line raises it to 1.0.
    const uint64_t value = std::min<uint64_t>(255 * share, uint64_t{255} << 16);
    return static_cast<Fixed>(std::max<uint64_t>(value, 0x10000));
}

// Codes one band in one of two ways: through the flush procedure, reusing the buffer from its
// start, or straight into the buffer behind the earlier bands. The bands of a frame must come in
// order with the first one flagged, because the cache slots, header flags, skipped count and
// bytesSoFar carry on from band to band and are reset only at the first.
VYStatus CompressBand(SMCGlobals* g, CodecCompressParams* p) {
    SMCCoderState& c = g->coder;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const bool firstBand = (p->conditionFlags & kCodecConditionFirstBand) != 0;
    if ((p->conditionFlags & kCodecConditionFirstFrame) || p->frameNumber == 0 || c.twoColourCache == nullptr ||
        c.fourColourCache == nullptr || c.eightColourCache == nullptr) {
        // OpenCCaches makes only the caches that are missing, so calling it again at each first
        // frame keeps those already there.
        if (VYStatus err = OpenCCaches(&c)) return err;
    }
    const ICMProgressProcRecord& progress = p->progressProcRecord;
    if (VYStatus err = Progress(progress, kCodecProgressOpen, 0)) return err;

    const int32_t across = SMCBlocksAcross(f.width);
    const int32_t bandLines = p->stopLine - p->startLine;
    // blocksAcross is a 16-bit field, so a larger count would be cut short. Refusing an empty band
    // means the row loops below run at least once.
    if (f.width <= 0 || across > 0xFFFF || bandLines <= 0) return kErrParam;
    const int32_t blockRows = SMCBlocksDown(bandLines);
    const int32_t lastRows = bandLines % 4;
    c.blocksAcross = static_cast<UInt16>(across);
    c.rightEdgeMask = RightEdgeMask(f.width);

    int32_t rowBytes = 0, previousRowBytes = 0;
    const UInt8* source = BandOrigin(p->srcPixMap, bandLines, f.width, &rowBytes);
    if (source == nullptr) return kErrParam;
    const UInt8* previous = nullptr;
    // Without a temporal quality or a previous picture, `previous` stays null and the engine has
    // nothing to skip against. A previous picture that is there but too small is an error, not a
    // reason to code a key frame.
    if (p->temporalQuality != 0 && p->prevPixMap.baseAddr != nullptr) {
        previous = BandOrigin(p->prevPixMap, bandLines, f.width, &previousRowBytes);
        if (previous == nullptr) return kErrParam;
    }
    c.sourcePosition = source;
    c.sourceRowBytes = rowBytes;
    c.previousPosition = previous;
    c.previousRowBytes = previousRowBytes;
    // No run is carried over from an earlier call. runCount holds the count minus 1, so -1 is an
    // empty run.
    c.runState = kSMCRunNone;
    c.runCount = -1;

    UInt8* const data = reinterpret_cast<UInt8*>(p->data);
    if (data == nullptr || p->bufferSize < kSMCHeaderSize) return kErrParam;
    if (firstBand) {
        ResetCCaches(&c);
        // The two starting values differ only in 0x40000000, set when there is a previous frame.
        // The engine clears flags as it codes, so the final header can be written only after the
        // coding.
        c.headerFlags = previous != nullptr ? 0xE0000000u : 0xA0000000u;
        // References left from the last frame point at output that is no longer this frame's, and
        // a later run must not fill a place there.
        ResetCCachesCopyback(&c);
        StoreBE32(data, c.headerFlags | kSMCHeaderSize);
        g->bytesSoFar = kSMCHeaderSize;
        c.skippedBlocks = 0;
    }
    const int64_t rowLimit = SMCRowLimit(across);
    // Tested before bytesSoFar grows, because the size shares one 32-bit word with the flags and
    // must not run into their bits.
    auto fitsSizeField = [&](int64_t more) { return g->bytesSoFar + more <= static_cast<int64_t>(kSMCMaxFrameSize); };
    auto writeHeader = [&] { StoreBE32(data, c.headerFlags | static_cast<UInt32>(g->bytesSoFar)); };
    // One block row of the band (the band's last one with its lines inside the image).
    auto codeRow = [&](int32_t row) {
        c.blockRows = 1;
        // Only the band's last row can be partial: a band of 10 lines has three block rows, coded
        // with lastRows 0, 0 and 2.
        c.lastRows = static_cast<UInt16>(row == blockRows - 1 ? lastRows : 0);
        SMCCompress8(&c);
    };

    // After a difference band the previous frame becomes this one's source when the caller asks for it
    // (the host brings it up to date only for key frames); the coding is lossless, so the picture
    // reconstructed is the source itself.
    auto keepAsPrevious = [&] {
        // Must run after the whole band is coded, since the engine compares against these pixels
        // while coding. Copying line by line allows for different row bytes and leaves the bytes
        // beyond the width alone.
        if (previous == nullptr || !(p->callerFlags & (kCodecFlagUpdatePrevious | kCodecFlagUpdatePreviousComp)))
            return;
        auto* to = const_cast<UInt8*>(previous);
        for (int32_t y = 0; y < bandLines; ++y)
            std::memmove(to + static_cast<ptrdiff_t>(y) * previousRowBytes, source + static_cast<ptrdiff_t>(y) * rowBytes,
                         static_cast<size_t>(f.width));
    };

    const ICMFlushProcRecord& fp = p->flushProcRecord;
    if (fp.flushProc != nullptr) {
        auto flush = [&](UInt8* at, int32_t n) {
            return fp.flushProc(reinterpret_cast<Ptr>(at), n, fp.flushRefCon) != kErrNone ? kErrCodecAborted : kErrNone;
        };
        // SMCCoderState has no end of output, so the engine cannot stop at the buffer's end. Room
        // for a row's largest coding has to be assured before each call.
        if (rowLimit > p->bufferSize) return kErrCodecAborted;
        // Sends the header stored above to hold its place; its size and flags are not final until
        // the band has been coded.
        if (firstBand) {
            if (VYStatus err = flush(data, kSMCHeaderSize)) return err;
        }
        c.outputPosition = data;
        for (int32_t row = 0; row < blockRows; ++row) {
            codeRow(row);
            const int64_t coded = c.outputPosition - data;
            // Hands over the buffer when the next row might not fit. With 10000 bytes and a row
            // limit of 3000, 7000 coded bytes still leave room for another row, while 7001 are
            // flushed.
            if (coded + rowLimit > p->bufferSize || row == blockRows - 1) {
                if (!fitsSizeField(coded)) return kErrCodecAborted;
                if (VYStatus err = flush(data, static_cast<int32_t>(coded))) return err;
                g->bytesSoFar += static_cast<int32_t>(coded);
                // The flushed bytes are about to be overwritten from the buffer's start, so a
                // colour added through an old back-reference would land in unrelated codes.
                ResetCCachesCopyback(&c);
                c.outputPosition = data;
            }
            // Counts from the row just coded, so four rows report 0, 0.25, 0.5 and 0.75;
            // SMC_CBandCompress reports the full 1.0.
            if (VYStatus err = Progress(progress, kCodecProgressUpdatePercent, FixRatio(row, blockRows))) return err;
        }
        // The header goes back at the frame's start, and the writing on at its end.
        if (VYStatus err = flush(nullptr, 0)) return err;
        // The buffer's contents have been flushed by now, so its first bytes are free for the
        // header.
        writeHeader();
        if (VYStatus err = flush(data, kSMCHeaderSize)) return err;
        if (VYStatus err = flush(nullptr, g->bytesSoFar)) return err;
        keepAsPrevious();
        return kErrNone;
    }
    // Everything stays in the caller's buffer, one band after another: it must hold the band's largest coding.
    if (g->bytesSoFar + blockRows * rowLimit > p->bufferSize) return kErrCodecAborted;
    // Coded bytes stay in place here, so back-references remain good across rows and bands. This
    // relies on the caller passing the same buffer for every band of a frame.
    c.outputPosition = data + g->bytesSoFar;
    // SMCCompress8 writes its pending run before it returns, so coding row by row ends a run at
    // each row's end. With no progress to report, one call for the whole band avoids those breaks.
    if (progress.progressProc == nullptr) {
        c.blockRows = static_cast<UInt16>(blockRows);
        c.lastRows = static_cast<UInt16>(lastRows);
        SMCCompress8(&c);
        const int64_t coded = c.outputPosition - (data + g->bytesSoFar);
        if (!fitsSizeField(coded)) return kErrCodecAborted;
        g->bytesSoFar += static_cast<int32_t>(coded);
        writeHeader();
        keepAsPrevious();
        return kErrNone;
    }
    for (int32_t row = 0; row < blockRows; ++row) {
        codeRow(row);
        const int64_t coded = c.outputPosition - (data + g->bytesSoFar);
        if (!fitsSizeField(coded)) return kErrCodecAborted;
        g->bytesSoFar += static_cast<int32_t>(coded);
        // Rewritten after each row, so the header's size agrees with the bytes coded even when the
        // progress procedure stops the work next.
        writeHeader();
        if (VYStatus err = Progress(progress, kCodecProgressUpdatePercent, FixRatio(row, blockRows))) return err;
    }
    keepAsPrevious();
    return kErrNone;
}

}  // namespace

// The caches are not made here but by the first band, so an instance that never compresses holds
// none.
VYStatus SMC_COpen(SMCGlobals*, ComponentInstance self) {
    SMCGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

// The codec info is released even when there are no globals. The caches go before the globals,
// which hold their handles.
VYStatus SMC_CClose(SMCGlobals* g, ComponentInstance self) {
    SMCReleaseCodecInfo(self, CodecInfoLock());
    if (g == nullptr) return kErrNone;
    CloseCCaches(&g->coder);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SMC_CVersion(SMCGlobals*) {
    return static_cast<VYStatus>(kSMCCodecVersion);
}

VYStatus SMC_CGetCodecInfo(SMCGlobals* g, CodecInfo* info) {
    return SMCGetCodecInfo(g->self, CodecInfoLock(), info);
}

// Gives a time of 0 and raises the qualities to lossless. A temporal quality of 0 is left alone,
// because it asks for coding without the previous frame. Null pointers are passed over.
VYStatus SMC_CGetCompressionTime(SMCGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatialQuality,
                                        CodecQ* temporalQuality, uint32_t* time) {
    if (time != nullptr) *time = 0;
    if (spatialQuality != nullptr) *spatialQuality = kCodecLosslessQuality;  // the coding is lossless
    if (temporalQuality != nullptr && *temporalQuality != 0) *temporalQuality = kCodecLosslessQuality;
    return kErrNone;
}

VYStatus SMC_CGetMaxCompressionSize(SMCGlobals*, PixMapHandle, const Rect* rect, int16_t, CodecQ,
                                           int32_t* size) {
    if (size == nullptr || rect == nullptr) return kErrParam;
    const int64_t width = int64_t{rect->right} - rect->left, height = int64_t{rect->bottom} - rect->top;
    if (width <= 0 || height <= 0) return kErrParam;
    // Partly filled blocks count as whole ones: a 10 by 5 rectangle is 3 by 2 blocks.
    const int64_t bytes = SMCMaxFrameBytes((width + 3) / 4, (height + 3) / 4);
    if (bytes > 0x7FFFFFFF) return kErrParam;
    *size = static_cast<int32_t>(bytes);
    return kErrNone;
}

VYStatus SMC_CPreCompress(SMCGlobals*, CodecCompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // 8-bit indexed (8) and 8-bit grey (40).
    if ((f.depth > 32 ? f.depth - 32 : f.depth) != 8) return kErrParam;
    CodecCapabilities* caps = p->capabilities;
    if (caps == nullptr) return kErrParam;
    // Asks for the description's own depth, so grey stays 40 and is not turned into 8.
    caps->wantedPixelSize = f.depth;
    caps->extendWidth = 0;
    caps->extendHeight = 0;
    // Bands in steps of 4 lines keep block rows whole, leaving a partial one only at the picture's
    // bottom.
    caps->bandMin = 4;
    caps->bandInc = 4;
    caps->time = 0;
    return kErrNone;
}

// Codes the band, then on the last one stores the frame's total size, big-endian, in the image
// description and works out the similarity. Both depend on totals gathered since the first band.
VYStatus SMC_CBandCompress(SMCGlobals* g, CodecCompressParams* p) {
    if (VYStatus err = CompressBand(g, p)) return err;
    if (p->conditionFlags & kCodecConditionLastBand) {
        ImageDescriptionFields f{};
        if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
        StoreBE32(reinterpret_cast<UInt8*>(*p->imageDescription) + kIDDataSize, static_cast<UInt32>(g->bytesSoFar));
        // Uses the picture's full height, not the band's, because skippedBlocks counts over all
        // bands.
        const uint64_t blocks = static_cast<uint64_t>(SMCBlocksAcross(f.width)) * SMCBlocksDown(f.height);
        p->similarity = Similarity(g->coder.skippedBlocks, blocks);
    }
    if (VYStatus err = Progress(p->progressProcRecord, kCodecProgressUpdatePercent, 0x10000)) return err;
    return Progress(p->progressProcRecord, kCodecProgressClose, 0);
}

// Never busy: each band is finished by the time SMC_CBandCompress returns.
VYStatus SMC_CBusy(SMCGlobals*, ImageSequence) {
    return 0;
}

namespace {

// clang-format off
constexpr SelectorEntry kSMCCompressorSelectors[] = {
    ROW(ComponentVersion, SMC_CVersion),
    CANDO,
    ROW(ComponentClose, SMC_CClose),
    ROW(ComponentOpen, SMC_COpen),
    ROW(ImageCodecGetCodecInfo, SMC_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, SMC_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, SMC_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, SMC_CPreCompress),
    ROW(ImageCodecBandCompress, SMC_CBandCompress),
    ROW(ImageCodecBusy, SMC_CBusy),
};
// clang-format on

// No base: every slot not listed answers the bad-selector status.
constexpr auto kSMCCompressorRows = StillCodecRows(kSMCCompressorSelectors, StillPattern::kSelfContained);
// Has to be a compile-time constant, because SMC_CComponentDispatch passes it as a template
// argument.
constexpr SelectorTable kSMCCompressorTable{kSMCCompressorRows.Rows(), kStillImageCodecNegativeCount,
                                            kStillImageCodecRanges};

// Both entries share the same bytes, once under the public ID and once under the codec's own.
constexpr ComponentResourceSpec kSMCCompressorResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kSMCCodecInfo.data(), kSMCCodecInfo.size(), true},
    {kCodecInfoResourceType, kSMCCodecInfoID, kSMCCodecInfo.data(), kSMCCodecInfo.size()},
};

}  // namespace

// constinit has the record ready before any dynamic initialisation runs, so code reading it at
// startup does not depend on the order of static constructors.
constinit const ComponentRegistration kSMCCompressorRegistration{
    .description = {kImageCompressorComponentType, kSMCCodecType, kVistrelManufacturer, 0, 0},
    .entry = SMC_CComponentDispatch,
    .name = "Graphics",
    .info = "Compresses 8-bit frames into graphics ('smc ') frames",
    .version = kSMCCodecVersion,
    .resources = kSMCCompressorResources,
    .sourceFolder = "codecs/image/graphics",
};

VYStatus SMC_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSMCCompressorTable>(params, storage);
}
