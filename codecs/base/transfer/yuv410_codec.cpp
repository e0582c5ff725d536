// The 4:1:0 YUV transfer codec: its registration, its selector table, its chroma buffers and their
// upsampling, its planes procedure, its kernels by destination format and its image buffers.
#include "codecs/base/transfer/yuv410_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/base/transfer/yuv410_upsample.h"
#include "codecs/base/transfer/yuv_codec_info.h"
#include "codecs/base/transfer/yuv_color8_kernels.h"
#include "codecs/base/transfer/yuv_grey_kernels.h"
#include "codecs/base/transfer/yuv_packed_kernels.h"
#include "codecs/base/transfer/yuv_planar_kernels.h"
#include "codecs/base/transfer/yuv_rgb_kernels.h"
#include "codecs/base/transfer/yuv_transfer_common.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr size_t kHeaderSize = 20;         // five words
constexpr size_t kImageBufferHeader = 24;  // what an image buffer keeps for the header

struct YUV410Globals {
    ComponentInstance self;
    ComponentInstance scaler;  // the scaling codec, our base
    ComponentInstance target;
    int32_t chromaHeight;  // of the source: (height + 3) / 4
    int32_t chromaWidth;   // (width + 3) / 4
    int32_t bufferRowBytes;
    Handle cbBuffer;
    Handle crBuffer;
    uint8_t* cb;  // each buffer's data, on a 32-byte boundary
    uint8_t* cr;
    int32_t width;  // of the frames, from the last kernel request
    int32_t height;
    static constexpr SInt16 kCodecInfoID = kYUV410CodecInfoID;
};

constexpr CodecInfo kCodecInfo = MakeYUVTransferCodecInfo("YUV 4:1:0");
constexpr ComponentResourceSpec kResources[] = {
    {kCodecInfoResourceType, kYUV410CodecInfoID, kCodecInfo.bytes, sizeof kCodecInfo.bytes},
};

void DisposeBuffers(YUV410Globals* g) {
    DisposeHandle(g->cbBuffer);
    DisposeHandle(g->crBuffer);
    g->cbBuffer = g->crBuffer = nullptr;
    g->cb = g->cr = nullptr;
}

uint8_t* Aligned(Handle h) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(*h);
    return reinterpret_cast<uint8_t*>((at + 31) & ~uintptr_t{31});
}

// Keeps the chroma buffers in step with the image's size.
VYStatus FitBuffers(YUV410Globals* g, int32_t width, int32_t height) {
    const int32_t cw = (width + 3) / 4, ch = (height + 3) / 4;
    if (cw == g->chromaWidth && ch == g->chromaHeight && g->cbBuffer != nullptr) return kErrNone;
    g->chromaWidth = cw;
    g->chromaHeight = ch;
    g->bufferRowBytes = (2 * cw + 31) & ~31;
    DisposeBuffers(g);
    if (cw <= 0 || ch <= 0) return kErrNone;  // nothing to draw; the frame is skipped
    const Size size = static_cast<Size>(2 * int64_t{ch} * g->bufferRowBytes + 31);
    g->cbBuffer = CSMemNewHandle(size);
    g->crBuffer = g->cbBuffer != nullptr ? CSMemNewHandle(size) : nullptr;
    if (g->cbBuffer == nullptr || g->crBuffer == nullptr) {
        DisposeBuffers(g);
        g->chromaWidth = g->chromaHeight = 0;
        return kErrMemFull;
    }
    VYHLock(g->cbBuffer);
    VYHLock(g->crBuffer);
    g->cb = Aligned(g->cbBuffer);
    g->cr = Aligned(g->crBuffer);
    return kErrNone;
}

void SorensonYUV9YUVPtrsProc(void* refCon, Ptr* data, int32_t sourceRowBytes, ScalingBlitRecord* r) {
    auto* g = static_cast<YUV410Globals*>(refCon);
    r->cb1 = r->cb2 = nullptr;
    if (g->cb == nullptr || g->cr == nullptr || data[0] == nullptr || g->width <= 0 || g->height <= 0) return;
    const int32_t cw = g->chromaWidth, ch = g->chromaHeight;
    if (cw != (g->width + 3) / 4 || ch != (g->height + 3) / 4) return;
    const auto* frame = reinterpret_cast<const uint8_t*>(data[0]);
    const uint64_t size = uint64_t{static_cast<uint32_t>(sourceRowBytes > 0 ? sourceRowBytes : 0)} *
                          static_cast<uint64_t>(g->height);
    if (size < kHeaderSize) return;
    const uint32_t lumaOffset = LoadBE32(frame), lumaRB = LoadBE32(frame + 4);
    const uint32_t cbOffset = LoadBE32(frame + 8), chromaRB = LoadBE32(frame + 12);
    const uint32_t crOffset = LoadBE32(frame + 16);
    if (lumaRB > 0x7FFFFFFFu || chromaRB > 0x7FFFFFFFu) return;
    // Every sample is two bytes wide.
    if (!YUVPlaneWithin(lumaOffset, lumaRB, static_cast<uint64_t>(g->height), 2 * uint64_t(g->width), size) ||
        !YUVPlaneWithin(cbOffset, chromaRB, static_cast<uint64_t>(ch), 2 * uint64_t(cw), size) ||
        !YUVPlaneWithin(crOffset, chromaRB, static_cast<uint64_t>(ch), 2 * uint64_t(cw), size))
        return;
    UpsampleYUV9Chroma(frame + cbOffset, static_cast<int32_t>(chromaRB), cw, ch, g->cb, g->bufferRowBytes);
    UpsampleYUV9Chroma(frame + crOffset, static_cast<int32_t>(chromaRB), cw, ch, g->cr, g->bufferRowBytes);
    r->y1 = r->y2 = frame + lumaOffset;
    r->cb1 = r->cb2 = g->cb;
    r->cr1 = r->cr2 = g->cr;
    r->srcLumaRowBytes = static_cast<int32_t>(lumaRB);
    r->srcChromaRowBytes = g->bufferRowBytes;
}

constexpr YUVTransferKernels kKernels{
    .rgb16 = {SorensonYUV9ToRGB16BitColorBE555, SorensonYUV9ToRGB16BitColorBE555_W1x},
    .argb32 = {SorensonYUV9ToRGB32BitColorARGB, SorensonYUV9ToRGB32BitColorARGB_W1x},
    .to2vuy = {SorensonYUV9To2VUY, SorensonYUV9To2VUY_W1x},
    .toYUVS = {SorensonYUV9ToYUVS, SorensonYUV9ToYUVS_W1x},
    .toYUVU = {SorensonYUV9ToYUVU, SorensonYUV9ToYUVU_W1x},
    .toY420 = {SorensonYUV9ToYUV420, SorensonYUV9ToYUV420_W1x},
    .grey8 = {SorensonYUV9ToRGB8BitGrey, SorensonYUV9ToRGB8BitGrey_W1x},
    .color8 = {SorensonYUV9ToRGB8BitColor, SorensonYUV9ToRGB8BitColor_W1x},
};

// --- Routines -----------------------------------------------------------------------------------------

VYStatus Open(YUV410Globals*, ComponentInstance self) {
    YUV410Globals* g = nullptr;
    if (VYStatus err = OpenYUVTransferCodec(self, &g)) return err;
    return SetPlanarYUVPixelFormat(kYUV410CodecSubType, 16, 0, 4);
}

VYStatus Close(YUV410Globals* g, ComponentInstance self) {
    if (g != nullptr) DisposeBuffers(g);
    return CloseYUVTransferCodec(g, self);
}

VYStatus DisposeMemory(YUV410Globals*, Ptr data) {
    std::free(data);
    return kErrNone;
}

// A 'syv9' buffer: the nominal row bytes of a frame of 8-bit planes, and a cleared header (row bytes of 0),
// which skips the frame until the decompressor that fills the buffer writes its own. The whole nominal
// size is allocated, so that nothing the host does with the buffer's rows reaches past it.
VYStatus NewImageBufferMemory(YUV410Globals*, CodecDecompressParams* p, int32_t, ICMMemoryDisposedProcPtr,
                              void*) {
    int32_t width = 0, height = 0;
    if (VYStatus err = YUVTransferBufferSize(p, &width, &height)) return err;
    const int64_t w = width, h = height;
    const int64_t rowBytes = (w * h + 2 * (w / 4) * (h / 4) + 93) / h;
    const size_t size = static_cast<size_t>(std::max<int64_t>(rowBytes * h, kImageBufferHeader));
    void* buffer = std::calloc(size, 1);
    if (buffer == nullptr) return kErrMemFull;
    SetYUVTransferBuffer(p, static_cast<Ptr>(buffer), static_cast<int32_t>(rowBytes));
    return kErrNone;
}

VYStatus GetYUVPtrsProc(YUV410Globals* g, ScalingYUVPtrsProcPtr* proc, void** refCon) {
    if (proc == nullptr || refCon == nullptr) return kErrParam;
    *proc = SorensonYUV9YUVPtrsProc;
    *refCon = g;
    return kErrNone;
}

VYStatus GetBlitterProc(YUV410Globals* g, ScalingBlitterRequest* request, OSType dstFormat,
                        ScalingBlitterReply* reply) {
    if (request == nullptr || reply == nullptr) return kErrParam;
    g->width = request->width;
    g->height = request->height;
    const bool w1x = YUVTransferUnscaledWidth(*request, dstFormat);
    reply->columnStep = 2;
    reply->videoRange = 1;
    reply->chromaStays = 1;
    if (VYStatus err = FitBuffers(g, request->width, request->height)) {
        reply->blitter = nullptr;
        reply->precisionShift = 0;
        return err;
    }
    reply->blitter = YUVTransferKernelFor(kKernels, dstFormat, w1x);
    reply->precisionShift = w1x ? 0 : 1;
    return kErrNone;
}

// The shape of the table: the standard selectors, the image codec calls of range 0 and the scaling
// codec's client calls of range 4. Every selector not listed goes on to the scaling codec.
constexpr UInt16 kNegativeCount = 15;
constexpr SelectorRange kRanges[] = {{0x37}, {0}, {0}, {0}, {2}};

constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentTarget, YUVTransferTarget<YUV410Globals>),
    ROW(ComponentVersion, YUVTransferVersion<YUV410Globals>),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, YUVTransferCodecInfo<YUV410Globals>),
    ROW(ImageCodecDisposeMemory, DisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, NewImageBufferMemory),
    ROW(ScalingCodecClientGetYUVPtrsProc, GetYUVPtrsProc),
    ROW(ScalingCodecClientGetBlitterProc, GetBlitterProc),
};
constexpr SelectorTable kYUV410Table{kSelectors, kNegativeCount, kRanges};

}  // namespace

void UpsampleYUV9Chroma(const uint8_t* src, int32_t srcRowBytes, int32_t width, int32_t height, uint8_t* dst,
                        int32_t dstRowBytes) {
    if (width <= 0 || height <= 0) return;
    const YUV410UpsampleKernels& k = YUV410UpsampleFamily().Get();
    // From the last row up: each source row r doubles across into buffer row 2r, then row 2r + 1 is the
    // mean of rows 2r and 2r + 2 (a copy of row 2r for the last).
    for (int32_t r = height - 1; r >= 0; --r) {
        uint8_t* out = dst + static_cast<ptrdiff_t>(2 * r) * dstRowBytes;
        k.doubleRow(src + static_cast<ptrdiff_t>(r) * srcRowBytes, width, out);
        uint8_t* odd = out + dstRowBytes;
        if (r == height - 1) {
            std::memcpy(odd, out, static_cast<size_t>(2 * width));
        } else {
            k.meanRows(out, odd + dstRowBytes, 2 * width, odd);
        }
    }
}

constinit const ComponentRegistration kYUV410CodecRegistration = YUVTransferRegistration(
    kYUV410CodecSubType, SorensonYUV9CodecComponentDispatch, "YUV410",
    "Draws planar 4:1:0 frames of 16-bit samples through the scaling codec", kResources);

VYStatus SorensonYUV9CodecComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kYUV410Table, &YUV410Globals::scaler>(params, storage);
}
