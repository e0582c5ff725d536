// The 4:2:0 YUV transfer codec: its registrations, its selector table, its planes procedures, its kernels by
// destination format and its 'y420' image buffers.
#include "codecs/base/transfer/yuv420_codec.h"

#include <cstdlib>
#include <cstring>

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
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// Gives the scaling codec what it needs to draw 4:2:0 frames in two layouts: 'y420', whose planes
// are found through a header in the frame, and 'j420', whose planes follow one another with no
// header. The subtype in the globals picks the layout, and one dispatch table serves both.
// PreDecompress and GetBlitterProc record the frame size there, and the planes procedures later
// use it to bound and locate the planes, so the size must be set before they run. A frame that
// fails those checks is reported by a null cb1. Only 'y420' allocates and frees image buffers.
constexpr Fixed kGamma22 = 0x23333;
// Six big-endian 32-bit words: offset and row bytes for luma, Cb and Cr in turn. A frame shorter
// than this is refused before any word is loaded.
constexpr size_t kPlanarHeaderSize = 24;

// State of one open instance. The subtype separates the two layouts wherever they differ. 'y420'
// frames are measured with frameWidth and 'j420' frames with width, while height serves both and
// is written by PreDecompress as well as by GetBlitterProc.
struct YUV420Globals {
    ComponentInstance self;
    ComponentInstance scaler;  // the scaling codec, our base
    ComponentInstance target;
    OSType subtype;
    int32_t width;   // of 'j420' frames, from PreDecompress
    int32_t height;  // of the frames, from the last kernel request
    int32_t frameWidth;
    static constexpr SInt16 kCodecInfoID = kYUV420CodecInfoID;
};

constexpr CodecInfo kCodecInfo = MakeYUVTransferCodecInfo("YUV 4:2:0");
constexpr ComponentResourceSpec kResources[] = {
    {kCodecInfoResourceType, kYUV420CodecInfoID, kCodecInfo.bytes, sizeof kCodecInfo.bytes},
};

// 'y420': the planes its header names, when every one lies inside the frame; otherwise no Cb plane, which
// skips the frame.
void SetY420Planes(const YUV420Globals* g, const uint8_t* frame, uint64_t frameSize, const uint8_t** y,
                   const uint8_t** cb, const uint8_t** cr, int32_t* lumaRowBytes, int32_t* chromaRowBytes) {
    *cb = nullptr;
    // Every early return leaves the Cb plane null and the other outputs as they were, so a caller
    // must test Cb before it uses any of them.
    if (frame == nullptr || frameSize < kPlanarHeaderSize || g->height <= 0 || g->frameWidth <= 0) return;
    const uint32_t lumaOffset = LoadBE32(frame), lumaRB = LoadBE32(frame + 4);
    const uint32_t cbOffset = LoadBE32(frame + 8), cbRB = LoadBE32(frame + 12);
    const uint32_t crOffset = LoadBE32(frame + 16);
    // Chroma sizes round up, so a 5 x 3 frame needs chroma planes of at least 3 x 2 samples.
    const uint64_t h = static_cast<uint64_t>(g->height), ch = (h + 1) / 2;
    const uint64_t w = static_cast<uint64_t>(g->frameWidth), cw = (w + 1) / 2;
    // Both values end up in int32_t fields, where anything above 0x7FFFFFFF would turn into a
    // negative row step.
    if (lumaRB > 0x7FFFFFFFu || cbRB > 0x7FFFFFFFu) return;
    // The chroma planes are both read with the Cb row bytes.
    if (!YUVPlaneWithin(lumaOffset, lumaRB, h, w, frameSize) ||
        !YUVPlaneWithin(cbOffset, cbRB, ch, cw, frameSize) ||
        !YUVPlaneWithin(crOffset, cbRB, ch, cw, frameSize))
        return;
    *y = frame + lumaOffset;
    *cb = frame + cbOffset;
    *cr = frame + crOffset;
    *lumaRowBytes = static_cast<int32_t>(lumaRB);
    *chromaRowBytes = static_cast<int32_t>(cbRB);
}

// Fills both sets of plane pointers, the first from the frame at data[0] and the second from the
// one at data[1]. Each frame's extent is taken as row bytes times height, which for a buffer from
// NewImageBufferMemory is exactly the allocated size. Negative row bytes count as 0, so such a
// frame fails the header size test.
void YUV420YUVPtrsProc(void* refCon, Ptr* data, int32_t sourceRowBytes, ScalingBlitRecord* r) {
    auto* g = static_cast<YUV420Globals*>(refCon);
    const uint64_t size = static_cast<uint64_t>(sourceRowBytes > 0 ? sourceRowBytes : 0) *
                          static_cast<uint64_t>(g->height > 0 ? g->height : 0);
    const uint8_t* cb2 = nullptr;
    SetY420Planes(g, reinterpret_cast<const uint8_t*>(data[1]), size, &r->y2, &cb2, &r->cr2,
                  &r->srcLumaRowBytes, &r->srcChromaRowBytes);
    SetY420Planes(g, reinterpret_cast<const uint8_t*>(data[0]), size, &r->y1, &r->cb1, &r->cr1,
                  &r->srcLumaRowBytes, &r->srcChromaRowBytes);
    r->cb2 = cb2;
    if (cb2 == nullptr) r->cb1 = nullptr;  // a bad second header skips the frame too
}

// Works out the planes from the frame size alone: luma, then Cb, then Cr, with no padding between
// rows or planes. A 5 x 3 frame has 15 luma bytes and 6 bytes per chroma plane, so Cb starts at
// 15, Cr at 21, and the frame needs 27 bytes. The luma width is also its row step, so a wrong
// g->width would shift every row and both chroma planes.
void J420YUVPtrsProc(void* refCon, Ptr* data, int32_t sourceRowBytes, ScalingBlitRecord* r) {
    auto* g = static_cast<YUV420Globals*>(refCon);
    const uint64_t w = static_cast<uint64_t>(g->width > 0 ? g->width : 0);
    const uint64_t h = static_cast<uint64_t>(g->height > 0 ? g->height : 0);
    const uint64_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
    const uint64_t size = static_cast<uint64_t>(sourceRowBytes > 0 ? sourceRowBytes : 0) * h;
    r->cb1 = nullptr;
    if (w == 0 || h == 0 || data[0] == nullptr || w * h + 2 * chroma > size) return;
    auto* frame = reinterpret_cast<const uint8_t*>(data[0]);
    r->y1 = r->y2 = frame;
    r->cb1 = r->cb2 = frame + w * h;
    r->cr1 = r->cr2 = frame + w * h + chroma;
    r->srcLumaRowBytes = static_cast<int32_t>(w);
    r->srcChromaRowBytes = static_cast<int32_t>((w + 1) / 2);
}

// Each pair holds the general kernel first and its W1x form second; GetBlitterProc asks for the
// second when YUVTransferUnscaledWidth says the request allows it.
constexpr YUVTransferKernels kKernels{
    .rgb16 = {YUV420ToRGB16BitColorBE555, YUV420ToRGB16BitColorBE555_W1x},
    .argb32 = {YUV420ToRGB32BitColorARGB, YUV420ToRGB32BitColorARGB_W1x},
    .to2vuy = {YUV420To2VUY, YUV420To2VUY_W1x},
    .toYUVS = {YUV420ToYUVS, YUV420ToYUVS_W1x},
    .toYUVU = {YUV420ToYUVU, YUV420ToYUVU_W1x},
    .toY420 = {YUV420ToYUV420, YUV420ToYUV420_W1x},
    .grey8 = {YUV420ToRGB8BitGrey, YUV420ToRGB8BitGrey_W1x},
    .color8 = {YUV420ToRGB8BitColor, YUV420ToRGB8BitColor_W1x},
};

// --- Routines -----------------------------------------------------------------------------------------

VYStatus Open(YUV420Globals*, ComponentInstance self) {
    YUV420Globals* g = nullptr;
    if (VYStatus err = OpenYUVTransferCodec(self, &g)) return err;
    // The gamma is 2.2 in 16.16 fixed point: 0x23333 / 65536. The format is registered under the
    // 'y420' subtype whichever of the two components is being opened.
    return SetPlanarYUVPixelFormat(kYUV420CodecSubType, 8, kGamma22, 2);
}

// Declared ahead because the selector table names CanDo, while CanDo's body reads that same table.
VYStatus CanDo(YUV420Globals* g, SInt16 selector);

// Takes the frame size from the image description before handing the call on to the scaling codec.
// If the description cannot be read, the earlier size stays and the call still goes on.
VYStatus PreDecompress(YUV420Globals* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(p->imageDescription, &f) == kErrNone) {
        // For 'j420' this width wins over the one in a kernel request, which GetBlitterProc uses
        // only while the field is still 0.
        if (g->subtype == kJ420CodecSubType) g->width = f.width;
        g->height = f.height;
    }
    return ImageCodecPreDecompress(g->scaler, p);
}

// Frees with std::free what NewImageBufferMemory took from std::malloc, so data must be the start
// of that block and not the aligned luma plane. 'j420' refuses the selector, in agreement with
// CanDo.
VYStatus DisposeMemory(YUV420Globals* g, Ptr data) {
    if (g->subtype == kJ420CodecSubType) return kErrBadComponentSelector;
    std::free(data);
    return kErrNone;
}

// A 'y420' buffer: planes padded to multiples of 16, the luma plane on a 32-byte boundary after the header,
// the chroma planes of (w + 1) / 2 by (h + 1) / 2 samples (so odd sizes stay inside their rows).
VYStatus NewImageBufferMemory(YUV420Globals* g, CodecDecompressParams* p, int32_t, ICMMemoryDisposedProcPtr,
                              void*) {
    if (g->subtype == kJ420CodecSubType) return kErrBadComponentSelector;
    int32_t width = 0, height = 0;
    if (VYStatus err = YUVTransferBufferSize(p, &width, &height)) return err;
    const int64_t w = width, h = height;
    const int64_t W = (w + 15) & ~int64_t{15}, H = (h + 15) & ~int64_t{15};
    const int64_t CW = ((w + 1) / 2 + 15) & ~int64_t{15}, CH = ((h + 1) / 2 + 15) & ~int64_t{15};
    // The 117 spare bytes cover the header and the alignment gap, since the luma offset worked out
    // below is at most 24 + 31 = 55.
    int64_t size = W * H + 2 * CW * CH + 117;
    // The buffer is described to the host as h equal rows, so the size is raised to a multiple of
    // h. For 5 x 3, W, H, CW and CH are all 16, the size is 256 + 512 + 117 = 885, the row bytes
    // are 885 / 3 + 1 = 296, and 888 bytes are allocated.
    const int64_t rowBytes = size / h + 1;
    size = rowBytes * h;
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (buffer == nullptr) return kErrMemFull;
    const uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
    // Rounds the address up, not the offset, because malloc need not return a 32-byte boundary.
    // The stored offset stays relative to the start of the buffer, as SetY420Planes reads it.
    const uint32_t lumaOffset = static_cast<uint32_t>(((at + kPlanarHeaderSize + 31) & ~uintptr_t{31}) - at);
    const uint32_t cbOffset = lumaOffset + static_cast<uint32_t>(W * H);
    const uint32_t crOffset = cbOffset + static_cast<uint32_t>(CW * CH);
    const uint32_t header[6] = {lumaOffset, static_cast<uint32_t>(W), cbOffset, static_cast<uint32_t>(CW),
                                crOffset,   static_cast<uint32_t>(CW)};
    for (int k = 0; k < 6; ++k)
        StoreBE32(buffer + 4 * k, header[k]);
    SetYUVTransferBuffer(p, reinterpret_cast<Ptr>(buffer), static_cast<int32_t>(rowBytes));
    return kErrNone;
}

VYStatus GetYUVPtrsProc(YUV420Globals* g, ScalingYUVPtrsProcPtr* proc, void** refCon) {
    if (proc == nullptr || refCon == nullptr) return kErrParam;
    *proc = g->subtype == kJ420CodecSubType ? J420YUVPtrsProc : YUV420YUVPtrsProc;
    *refCon = g;
    return kErrNone;
}

// Chooses the kernel for the destination format and records the request's size, which the planes
// procedures use to check the frames that follow.
VYStatus GetBlitterProc(YUV420Globals* g, ScalingBlitterRequest* request, OSType dstFormat,
                        ScalingBlitterReply* reply) {
    if (request == nullptr || reply == nullptr) return kErrParam;
    g->height = request->height;
    g->frameWidth = request->width;
    // A fallback for when PreDecompress supplied no width. Once set, it is not replaced by later
    // requests.
    if (g->subtype == kJ420CodecSubType && g->width == 0) g->width = request->width;
    const bool w1x = YUVTransferUnscaledWidth(*request, dstFormat);
    reply->blitter = YUVTransferKernelFor(kKernels, dstFormat, w1x);
    // Luma samples are one byte apart in both layouts.
    reply->columnStep = 1;
    reply->precisionShift = w1x ? 0 : 1;
    reply->videoRange = 1;
    reply->chromaStays = 1;
    return kErrNone;
}

// The shape of the table: the standard selectors, the image codec calls of range 0 and the scaling
// codec's client calls of range 4. Every selector not listed goes on to the scaling codec.
constexpr UInt16 kNegativeCount = 15;
constexpr SelectorRange kRanges[] = {{0x37}, {0}, {0}, {0}, {2}};

constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentTarget, YUVTransferTarget<YUV420Globals>),
    ROW(ComponentVersion, YUVTransferVersion<YUV420Globals>),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, CloseYUVTransferCodec<YUV420Globals>),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, YUVTransferCodecInfo<YUV420Globals>),
    ROW(ImageCodecPreDecompress, PreDecompress),
    ROW(ImageCodecDisposeMemory, DisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, NewImageBufferMemory),
    ROW(ScalingCodecClientGetYUVPtrsProc, GetYUVPtrsProc),
    ROW(ScalingCodecClientGetBlitterProc, GetBlitterProc),
};
constexpr SelectorTable kYUV420Table{kSelectors, kNegativeCount, kRanges};

// The table's answer, but for 'j420', which makes no image buffers of its own.
VYStatus CanDo(YUV420Globals* g, SInt16 selector) {
    // Answers 0 for the two selectors that DisposeMemory and NewImageBufferMemory refuse for
    // 'j420', so that what is advertised matches what a call returns. Without globals the subtype
    // is unknown and the table's answer stands.
    if ((selector == kImageCodecDisposeMemorySelect || selector == kImageCodecNewImageBufferMemorySelect) &&
        g != nullptr && g->subtype == kJ420CodecSubType)
        return 0;
    return SelectorTableCanDo(kYUV420Table, selector, g != nullptr ? g->scaler : nullptr);
}

}  // namespace

constinit const ComponentRegistration kYUV420CodecRegistration = YUVTransferRegistration(
    kYUV420CodecSubType, YUV420CodecComponentDispatch, "YUV420",
    "Draws planar 4:2:0 frames with a plane header through the scaling codec", kResources);

// Shares its dispatch function with the 'y420' registration; the routines tell the two apart by
// g->subtype.
constinit const ComponentRegistration kJ420CodecRegistration = YUVTransferRegistration(
    kJ420CodecSubType, YUV420CodecComponentDispatch, "YUV420 (planes in turn)",
    "Draws planar 4:2:0 frames laid out plane after plane through the scaling codec", kResources);

VYStatus YUV420CodecComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kYUV420Table, &YUV420Globals::scaler>(params, storage);
}
