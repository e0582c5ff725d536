// The H.261 compressor: selector table, registration, dispatch entry and routines. One picture is
// coded per BandCompress, synchronously, QCIF or CIF as PreCompress chose from the image size;
// larger sources are asked of the host scaled to fit CIF.
#include <algorithm>
#include <mutex>
#include <new>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/h26x/h261/h261_decompressor.h"
#include "codecs/image/h26x/h261/h261_encode.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// Runs the H.261 compressor component: it answers selector calls, agrees a source layout with the
// host and hands each picture to H261CMPR_Compress. The host calls PreCompress first, which builds
// the shared tables and the instance for the chosen picture size; BandCompress refuses to run
// without that instance. BandCompress checks the pixel map, codes the picture into the caller's
// buffer, then records its size and similarity. The instance and the pointer to the shared tables
// live in the component globals, while H261SharedLock guards the building of the tables.
constexpr OSType kYUVS = FourCC("yuvs");
constexpr OSType kYUVU = FourCC("yuvu");
constexpr int32_t kH261CompressFlags = 0x1020;
constexpr int32_t kH261ScaledSourceFlag = 0x800000;  // the host hands the source scaled to the buffer asked
// Read as 16.16 fixed point these are 255.0 and 128.0; BandCompress reports 0 for a picture coded
// without temporal prediction.
constexpr Fixed kSkippedSimilarity = 0xFF0000;
constexpr Fixed kPredictedSimilarity = 0x800000;

VYStatus H261_COpen(H261ComponentGlobals*, ComponentInstance self) { return H261OpenComponent(self); }

VYStatus H261_CClose(H261ComponentGlobals* g, ComponentInstance self) {
    // Null globals mean there is nothing to release. When the release fails, the globals are kept,
    // since its status returns before they are disposed of.
    if (g == nullptr) return kErrNone;
    if (VYStatus err = H261ReleaseComponent(g, self)) return err;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus H261_CVersion(H261ComponentGlobals*) {
    return static_cast<VYStatus>(kH261CodecVersion);
}

VYStatus H261_CTarget(H261ComponentGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus H261_CGetCodecInfo(H261ComponentGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kH261CodecInfoID, info);
}

VYStatus H261_CBusy(H261ComponentGlobals*, ImageSequence) {
    // BandCompress has finished its picture by the time it returns, so no work is ever pending.
    return 0;
}

VYStatus H261_CGetCompressionTime(H261ComponentGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ*, CodecQ*,
                                  uint32_t* time) {
    if (time != nullptr) *time = 0;
    return kErrNone;
}

// The picture coded is always QCIF or CIF whatever the source rectangle: room for the larger.
VYStatus H261_CGetMaxCompressionSize(H261ComponentGlobals*, PixMapHandle, const Rect* rect, int16_t, CodecQ,
                                     int32_t* size) {
    if (size == nullptr || rect == nullptr) return kErrParam;
    const int32_t w = static_cast<int16_t>(rect->right - rect->left);
    const int32_t h = static_cast<int16_t>(rect->bottom - rect->top);
    // The same limits as in PreCompress, so the bound fits the size it picks. A 176 x 144
    // rectangle gives 101,376 bytes; 177 x 100 already needs CIF and gives 405,504.
    const bool cif = w > 176 || h > 144;
    *size = 4 * (cif ? 352 * 288 : 176 * 144);
    return kErrNone;
}

VYStatus H261_CPreCompress(H261ComponentGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // This check also keeps the scaling below from dividing by a zero height.
    if (f.width < 1 || f.height < 1) return kErrParam;
    CodecCapabilities* caps = p->capabilities;
    const OSType format = p->srcPixMap.pixelFormat;
    // The two YUV layouts are taken as they come; for any other format the host is asked for
    // 32-bit pixels.
    if (format == kYUVS || format == kYUVU)
        p->wantedSourcePixelType = format;
    else
        caps->wantedPixelSize = 32;
    caps->flags |= kH261CompressFlags;
    // One band as high as the image makes the host deliver the whole picture in a single
    // BandCompress call.
    caps->bandMin = caps->bandInc = f.height;
    caps->extendWidth = caps->extendHeight = 0;
    caps->time = 0;
    const int32_t w = f.width, h = f.height;
    int32_t isCIF;
    // Fits the height to 288 first, then falls back to width 352 if the result is too wide. 400 x
    // 600 becomes 192 x 288; 720 x 480 would become 432 x 288, so it ends as 352 x 234, the
    // fraction being dropped.
    if (w > 352 || h > 288) {
        caps->flags |= kH261ScaledSourceFlag;
        p->requestedBufferHeight = 288;
        p->requestedBufferWidth = static_cast<int32_t>(static_cast<float>(w) * 288.0f / static_cast<float>(h));
        if (p->requestedBufferWidth > 352) {
            p->requestedBufferWidth = 352;
            p->requestedBufferHeight = static_cast<int32_t>(static_cast<float>(h) * 352.0f / static_cast<float>(w));
        }
        isCIF = 1;
    } else {
        isCIF = w > 176 || h > 144 ? 1 : 0;
    }
    p->preferredPacketSizeInBytes = 0;
    {
        // The tables serve all instances, so they are built under the lock. The enclosing block
        // releases it before the instance is built.
        std::lock_guard<std::mutex> hold(H261SharedLock());
        if (VYStatus err = H261_InitSharedTables(g->storage.sharedGlobals, kH261EncodeRole)) return err;
    }
    // An instance of the other picture size is released first; one of the same size goes to the
    // Init call below as it is.
    if (g->storage.instanceGlobals != nullptr && g->storage.instanceGlobals->isCIF != isCIF)
        if (VYStatus err = H261_KillInstanceGlobals(&g->storage.instanceGlobals)) return err;
    // What a failed Init has built is released here, and the caller gets the Init's status rather
    // than the Kill's.
    if (VYStatus err = H261_InitInstanceGlobals(&g->storage, isCIF ? 352 : 176, isCIF ? 288 : 144, isCIF)) {
        H261_KillInstanceGlobals(&g->storage.instanceGlobals);
        return err;
    }
    H261SundryGlobals* sundry = g->storage.instanceGlobals->sundry;
    // Repeated on each PreCompress, so a kept instance also starts with its six pointers on its
    // own blocks.
    for (int32_t b = 0; b < 6; ++b) sundry->preFiltered[b] = sundry->preFilteredBlock[b];
    return kErrNone;
}

VYStatus H261_CBandCompress(H261ComponentGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || g->storage.instanceGlobals == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const PixMap& pm = p->srcPixMap;
    const int32_t kind = pm.pixelFormat == kYUVS ? kH261SourceYUVS : pm.pixelFormat == kYUVU ? kH261SourceYUVU : kH261SourceRGB32;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    // Message 0 opens the progress report and 2 closes it. From here on no path returns early, so
    // the closing call is made on failure too.
    if (progress.progressProc != nullptr) progress.progressProc(0, 0, progress.progressRefCon);
    // A source the host scaled for us is as large as its pixel map.
    const int32_t width = std::min<int32_t>(f.width, pm.bounds.right - pm.bounds.left);
    // The image description keeps the unscaled size, so the smaller value wins: 720 x 480
    // delivered in a 352 x 234 map is coded from 352 x 234.
    const int32_t height = std::min<int32_t>(f.height, pm.bounds.bottom - pm.bounds.top);
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    // Any other depth gives 0, which the check below turns into a refusal.
    const int32_t bpp = pm.pixelSize == 8 ? 1 : pm.pixelSize == 16 ? 2 : pm.pixelSize == 32 ? 4 : 0;
    H261InstanceGlobals* ig = g->storage.instanceGlobals;
    VYStatus status = kErrNone;
    // A local copy, because the encoder may change it; the result goes back to the caller and also
    // decides the similarity.
    int32_t temporal = p->temporalQuality;
    if (bpp == 0 || pm.baseAddr == nullptr || width < 1 || height < 1 || rowBytes < width * bpp) {
        status = kErrCodecNothingToBlit;
    } else {
        const auto* source = reinterpret_cast<const uint8_t*>(pm.baseAddr) +
                             static_cast<ptrdiff_t>(pm.bounds.top) * rowBytes +
                             static_cast<ptrdiff_t>(pm.bounds.left) * bpp;
        p->preferredPacketSizeInBytes = 0;
        // Shifted before the encoder runs, as it gets both numbers through the storage. A refused
        // source leaves them untouched.
        ig->sundry->previousFrameNumber = ig->sundry->currentFrameNumber;
        ig->sundry->currentFrameNumber = p->frameNumber;
        const int32_t spatial = p->spatialQuality;
        status = H261CMPR_Compress(source, reinterpret_cast<uint8_t*>(p->data), p->bufferSize, width, height,
                                   static_cast<int16_t>(rowBytes), &spatial, &temporal, kind, pm.pixelSize,
                                   p->dataRateParams, p->callerFlags, &g->storage);
        p->temporalQuality = temporal;
    }
    if (p->conditionFlags & kCodecConditionLastBand) {
        // Four bytes for each word the stream has advanced, so 25 words give 100 bytes; a refused
        // source gives 0. The stored size is held between 0 and the buffer size.
        const int32_t bytes = status == kErrCodecNothingToBlit ? 0 : 4 * ig->stream->wordIndex;
        StoreBES32(*p->imageDescription + kIDDataSize, std::min(bytes, std::max(p->bufferSize, 0)));
        // The skipped flag takes precedence over the temporal quality.
        p->similarity = ig->sundry->skipped ? kSkippedSimilarity : temporal != 0 ? kPredictedSimilarity : 0;
    }
    if (progress.progressProc != nullptr) progress.progressProc(2, 0, progress.progressRefCon);
    return status;
}

// clang-format off
constexpr SelectorEntry kH261CSelectors[] = {
    ROW(ComponentTarget, H261_CTarget),
    ROW(ComponentVersion, H261_CVersion),
    CANDO,
    ROW(ComponentClose, H261_CClose),
    ROW(ComponentOpen, H261_COpen),
    ROW(ImageCodecGetCodecInfo, H261_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, H261_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, H261_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, H261_CPreCompress),
    ROW(ImageCodecBandCompress, H261_CBandCompress),
    REFUSE(ImageCodecPreDecompress),
    REFUSE(ImageCodecBandDecompress),
    ROW(ImageCodecBusy, H261_CBusy),
    REFUSE(ImageCodecFlush),
    REFUSE(ImageCodecFlushFrame),
    REFUSE(ImageCodecFlushFrameAtTime),
};
// clang-format on

constexpr auto kH261CRows = StillCodecRows(kH261CSelectors, StillPattern::kBaseDelegating);
// Must stay constexpr, as the dispatch entry takes this table as a template argument.
constexpr SelectorTable kH261CTable{kH261CRows.Rows(), kStillImageCodecNegativeCount, kStillImageCodecRanges};

constexpr auto kH261CompressorInfo = StillCodecInfoRecord({
    .name = "H.261",
    .version = 3,
    .revision = 0x13,
    .decompressFlags = kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = kStillCodecDoes16 | kStillCodecDoes32 | kStillCodecDoesTemporal | kStillCodecDoesRateLimit,
    .formatFlags = kStillCodecDoes32,
});
// The resource carries the ID that H261_CGetCodecInfo asks for, so the two must change together.
constexpr ComponentResourceSpec kH261CompressorResources[] = {
    {kCodecInfoResourceType, kH261CodecInfoID, kH261CompressorInfo.data(), kH261CompressorInfo.size(), true},
};

}  // namespace

// constinit guarantees initialisation at compile time, so the record does not depend on the order
// in which static constructors run.
constinit const ComponentRegistration kH261CompressorRegistration{
    .description = {kImageCompressorComponentType, kH261CodecSubType, kVistrelManufacturer, 0, 0},
    .entry = H261_CComponentDispatch,
    .name = "H.261",
    .info = "Compresses H.261 pictures",
    .version = kH261CodecVersion,
    .resources = kH261CompressorResources,
    .sourceFolder = "codecs/image/h26x/h261",
};

VYStatus H261_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kH261CTable, &H261ComponentGlobals::base>(params, storage);
}
