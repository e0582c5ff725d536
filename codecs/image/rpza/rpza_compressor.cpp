// The RPZA compressor: its selector table, registration and routines. The block coder is in
// rpza_block_coder.cpp.
#include "codecs/image/rpza/rpza_compressor.h"

#include <algorithm>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/rpza/rpza_block_coder.h"
#include "codecs/image/rpza/rpza_decompressor.h"
#include "codecs/image/rpza/rpza_format.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Runs RPZA compression as an image codec component: it registers the codec, dispatches its
// selectors, states what source layout it wants and writes frames band by band. RPZA_CPreCompress
// sets band and padding rules, then RPZA_CBandCompress calls CompressBand for each band and
// reports the totals after the last. The globals carry the frame size and similarity between
// bands, so the bands of a frame must arrive in order, beginning with the one flagged first.
int32_t Round4(int32_t v) {
    return (v + 3) & ~3;
}

// Without a procedure the answer is kErrNone; callers turn any other result into an abort.
VYStatus Progress(const ICMProgressProcRecord& p, int16_t message, Fixed done) {
    return p.progressProc != nullptr ? p.progressProc(message, done, p.progressRefCon) : kErrNone;
}

// The code fills the top byte and the size the 24 bits below it, big-endian. The mask keeps the
// size from reaching the code byte.
void WriteHeader(UInt8* at, int32_t size) {
    StoreBE32(at, static_cast<UInt32>(kRPZAHeaderCode) << 24 | (static_cast<UInt32>(size) & 0xFFFFFF));
}

using Coder = int32_t (*)(const UInt8*, int32_t, int32_t, int32_t, UInt16, UInt8**, const UInt8*, int32_t,
                          int32_t, int32_t);

// The band's top-left source pixel, or null when the pixel map cannot hold `lines` x `width` pixels.
const UInt8* BandOrigin(const PixMap& pm, int32_t lines, int32_t width, int32_t* rowBytes) {
    // Pixels of fewer than 8 bits give 0 here and are refused below. The base address is returned
    // as it stands, with no bounds offset added.
    const int32_t bpp = pm.pixelSize / 8;
    *rowBytes = VYGetPixMapPtrRowBytes(&pm);
    if (pm.baseAddr == nullptr || bpp <= 0 || pm.bounds.bottom - pm.bounds.top < lines ||
        pm.bounds.right - pm.bounds.left < width || *rowBytes < width * bpp)
        return nullptr;
    return reinterpret_cast<const UInt8*>(pm.baseAddr);
}

// Two ways of working: with neither a flush nor a progress procedure the whole band is coded in
// one call and may contain skips; otherwise it goes block row by block row without comparing
// frames.
VYStatus CompressBand(RPZACompressorGlobals* g, CodecCompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const int16_t depth = p->srcPixMap.pixelSize;
    Coder coder = depth == 16 ? CompressRPZA16 : depth == 32 ? CompressRPZA : nullptr;
    if (coder == nullptr) return kErrParam;  // no block reader for 8-bit sources
    const UInt16 thresholds = depth == 8 ? MapQuality8(p->spatialQuality) : MapQuality(p->spatialQuality);
    // Sizes are rounded up to whole blocks and the pixel map must hold the padded area: a band of
    // 6 lines needs 8.
    const int32_t lines = Round4(p->stopLine - p->startLine);
    const int32_t width = Round4(f.width);
    if (lines <= 0 || width <= 0) return kErrParam;
    int32_t srcRowBytes = 0, prevRowBytes = 0;
    const UInt8* src = BandOrigin(p->srcPixMap, lines, width, &srcRowBytes);
    if (src == nullptr) return kErrParam;
    const UInt8* prev = nullptr;
    int32_t pixelSkip = 0;
    // A temporal quality of 0 or no previous frame makes a key frame. The previous frame must
    // share the source's depth, because one coder reads both.
    if (p->temporalQuality != 0 && p->prevPixMap.baseAddr != nullptr) {
        prev = BandOrigin(p->prevPixMap, lines, width, &prevRowBytes);
        if (prev == nullptr || p->prevPixMap.pixelSize != depth) return kErrParam;
        pixelSkip = MapTolerance(p->temporalQuality);
    }
    UInt8* buffer = reinterpret_cast<UInt8*>(p->data);
    if (buffer == nullptr) return kErrParam;
    const bool first = (p->conditionFlags & kCodecConditionFirstBand) != 0;
    const bool flushing = p->flushProcRecord.flushProc != nullptr;
    const bool progress = p->progressProcRecord.progressProc != nullptr;
    if (!flushing && !progress) {
        // The first band writes a header with size 0 and resets the totals. Later bands are
        // appended at frameSize, so p->data must be the start of the same buffer for the whole
        // frame.
        if (first) {
            WriteHeader(buffer, 0);
            g->frameSize = kRPZAHeaderSize;
            g->similarity = 0;
        }
        UInt8* out = buffer + g->frameSize;
        const int32_t skipped = coder(src, srcRowBytes, lines, width, thresholds, &out, prev, prevRowBytes,
                                      8 * pixelSkip, pixelSkip);
        if (prev != nullptr) {
            const int64_t blocks = static_cast<int64_t>(width) * lines / 16;
            // 255 is kept for a band of skips alone and 0 for one with none. Of 300 blocks, 1
            // skipped gives 1 and 299 give 254.
            const int32_t part = skipped == blocks ? 255
                                 : skipped == 0    ? 0
                                                   : static_cast<int32_t>(skipped * 254 / blocks + 1);
            // Later bands are averaged into the running value and so weigh more: parts of 255, 0
            // and 255 give 255, 127 and 191.
            g->similarity = static_cast<UInt8>(first ? part : (g->similarity + part) >> 1);
        }
        g->frameSize += static_cast<int32_t>(out - (buffer + g->frameSize));
        // The header is rewritten after each band, so it always states the size reached so far.
        WriteHeader(buffer, g->frameSize);
        return kErrNone;
    }
    // Block row by block row, as key-frame blocks. With a flush procedure every row goes out from the
    // start of the buffer, which must hold a row of sixteen-colour blocks.
    if (flushing && p->bufferSize < std::max<int32_t>(width / 4 * kRPZAMaxBlockBytes, kRPZAHeaderSize))
        return kErrCodecAborted;
    const ICMFlushProcRecord& fp = p->flushProcRecord;
    // Any failure of the caller's procedure is reported as kErrCodecAborted.
    auto flush = [&](Ptr at, int32_t n) {
        return fp.flushProc(at, n, fp.flushRefCon) != kErrNone ? kErrCodecAborted : kErrNone;
    };
    if (first) {
        WriteHeader(buffer, 0);
        g->frameSize = kRPZAHeaderSize;
        g->similarity = 0;
        if (flushing) {
            if (VYStatus err = flush(p->data, kRPZAHeaderSize)) return err;
        }
    }
    for (int32_t line = 0; line < lines; line += 4) {
        // When flushing, each row reuses the start of the buffer, since the previous row has
        // already gone out; otherwise rows follow one another.
        UInt8* start = flushing ? buffer : buffer + g->frameSize;
        UInt8* out = start;
        coder(src + static_cast<intptr_t>(line) * srcRowBytes, srcRowBytes, 4, width, thresholds, &out,
              nullptr, 0, 0, 0);
        const auto n = static_cast<int32_t>(out - start);
        if (flushing) {
            if (VYStatus err = flush(reinterpret_cast<Ptr>(start), n)) return err;
        }
        g->frameSize += n;
        // Reports the line at which the finished row began: for 240 lines the values run from 0 to
        // 236/240 and do not reach 1.
        if (Progress(p->progressProcRecord, 1, FixDiv(line, lines)) != kErrNone) return kErrCodecProgressAbort;
    }
    // When flushing, this overwrites the last row's bytes, which have already been sent.
    WriteHeader(buffer, g->frameSize);
    if (flushing) {
        // The header first went out with size 0, so it is sent again with the size now known,
        // between two null-pointer calls that carry 0 and the frame size.
        if (VYStatus err = flush(nullptr, 0)) return err;
        if (VYStatus err = flush(p->data, kRPZAHeaderSize)) return err;
        if (VYStatus err = flush(nullptr, g->frameSize)) return err;
    }
    return kErrNone;
}

}  // namespace

// The first argument is unused, because the globals are only created here.
VYStatus RPZA_COpen(RPZACompressorGlobals*, ComponentInstance self) {
    RPZACompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

// Null globals are accepted, so closing an instance that has none succeeds. The capture handle
// goes first, while the globals that hold it still exist.
VYStatus RPZA_CClose(RPZACompressorGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    DisposeHandle(g->liveCapture);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus RPZA_CVersion(RPZACompressorGlobals*) {
    return static_cast<VYStatus>(kRPZACodecVersion);
}

VYStatus RPZA_CGetCodecInfo(RPZACompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kRPZACodecInfoID, info);
}

VYStatus RPZA_CGetCompressionTime(RPZACompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                         CodecQ* spatial, CodecQ* temporal, uint32_t* time) {
    return StillCompressionTimeKeepingSpatial(spatial, temporal, time);
}

// Allows 8 bytes per block up to quality 512 and 32 above it, plus the header. At 512 and below
// MapQuality gives a tolerance of 255, so no sixteen-colour block arises. 318 x 238 is rounded to
// 320 x 240, which gives 38400 or 153600 bytes.
VYStatus RPZA_CGetMaxCompressionSize(RPZACompressorGlobals*, PixMapHandle, const Rect* src, int16_t,
                                            CodecQ quality, int32_t* size) {
    if (size == nullptr) return kErrParam;
    if (src == nullptr) return kErrParam;
    const int64_t h = Round4(src->bottom - src->top), w = Round4(src->right - src->left);
    // Computed in 64 bits, so the limit test sees the true product before it is narrowed.
    const int64_t bytes = (quality <= 512 ? h * w / 2 : h * w * 2) + kRPZAHeaderSize;
    if (h <= 0 || w <= 0 || bytes > 0x7FFFFFFF) return kErrParam;
    *size = static_cast<int32_t>(bytes);
    return kErrNone;
}

VYStatus RPZA_CPreCompress(RPZACompressorGlobals* g, CodecCompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.depth != 16) return kErrParam;
    CodecCapabilities* caps = p->capabilities;
    const int16_t size = p->srcPixMap.pixelSize;
    // Sources of other depths are requested as 32 bits, since CompressBand has readers for 16 and
    // 32 only.
    caps->wantedPixelSize = size == 16 || size == 32 ? size : 32;
    // The padding up to the next multiple of 4: width 318 gives 2 and 320 gives 0.
    caps->extendWidth = static_cast<int16_t>(-f.width & 3);
    caps->extendHeight = static_cast<int16_t>(-f.height & 3);
    // Bands in steps of four lines keep a block from being split between two calls.
    caps->bandMin = caps->bandInc = 4;
    caps->time = 0;
    g->similarity = 0;
    g->frameSize = 0;
    return kErrNone;
}

// Progress messages 0 and 2 bracket the band, with 1 sent for each block row between them. An
// abort at the end takes the place of the band's own result.
VYStatus RPZA_CBandCompress(RPZACompressorGlobals* g, CodecCompressParams* p) {
    if (Progress(p->progressProcRecord, 0, 0) != kErrNone) return kErrCodecProgressAbort;
    const VYStatus err = CompressBand(g, p);
    if (p->conditionFlags & kCodecConditionLastBand) {
        // Similarity goes out as 16.16, so 128 becomes 0x00800000. This and the data size are
        // stored on the last band even when coding it failed.
        p->similarity = static_cast<Fixed>(g->similarity) << 16;
        g->similarity = 0;
        StoreBE32(reinterpret_cast<UInt8*>(*p->imageDescription) + kIDDataSize,
                  static_cast<UInt32>(g->frameSize));
    }
    if (Progress(p->progressProcRecord, 2, 0) != kErrNone) return kErrCodecProgressAbort;
    return err;
}

// Compression is finished when RPZA_CBandCompress returns, so there is never work pending.
VYStatus RPZA_CBusy(RPZACompressorGlobals*, ImageSequence) {
    return 0;
}

namespace {

// clang-format off
constexpr SelectorEntry kRPZACompressorSelectors[] = {
    ROW(ComponentVersion, RPZA_CVersion),
    CANDO,
    ROW(ComponentClose, RPZA_CClose),
    ROW(ComponentOpen, RPZA_COpen),
    ROW(ImageCodecGetCodecInfo, RPZA_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, RPZA_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, RPZA_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, RPZA_CPreCompress),
    ROW(ImageCodecBandCompress, RPZA_CBandCompress),
    ROW(ImageCodecBusy, RPZA_CBusy),
};
// clang-format on

constexpr auto kRPZACompressorRows = StillCodecRows(kRPZACompressorSelectors, StillPattern::kSelfContained);
// Must remain a compile-time constant, because the dispatcher takes it as a template argument.
constexpr SelectorTable kRPZACompressorTable{kRPZACompressorRows.Rows(), kStillImageCodecNegativeCount,
                                             kStillImageCodecRanges};

// The compress flags omit 8-bit sources, matching the readers in CompressBand, and the single
// 16-bit format matches the depth test in RPZA_CPreCompress.
constexpr auto kRPZACompressorInfo = StillCodecInfoRecord({
    .name = "Video",
    .version = 3,
    .revision = 0x1F,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = kStillCodecDoes16 | kStillCodecDoes32 | kStillCodecDoesTemporal,
    .formatFlags = kStillCodecDoes16,
});
constexpr ComponentResourceSpec kRPZACompressorResources[] = {
    {kCodecInfoResourceType, kRPZACodecInfoID, kRPZACompressorInfo.data(), kRPZACompressorInfo.size(), true},
};

}  // namespace

// constinit has the record initialised at compile time, so it does not depend on the order in
// which other objects are constructed.
constinit const ComponentRegistration kRPZACompressorRegistration{
    .description = {kImageCompressorComponentType, kRPZACodecSubType, kVistrelManufacturer, 0, 0},
    .entry = RPZA_CComponentDispatch,
    .name = "Video",
    .info = "Compresses frames into RPZA video frames",
    .version = kRPZACodecVersion,
    .resources = kRPZACompressorResources,
    .sourceFolder = "codecs/image/rpza",
};

VYStatus RPZA_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kRPZACompressorTable>(params, storage);
}
