// The packed 4:2:2 YUV transfer codec: its registrations, its selector table, its planes procedures, its
// kernels by destination format and its image buffers.
#include "codecs/base/transfer/yuv422_codec.h"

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
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// An image buffer keeps the address of its allocation in the pointer-sized slot just before its first row.
constexpr size_t kBufferSlack = 32;

// The dispatcher sends unlisted selectors to `scaler`, and the blitter and planes procedures pick
// byte order and chroma sign from `subtype`.
struct YUV422Globals {
    ComponentInstance self;
    ComponentInstance scaler;  // the scaling codec, our base
    ComponentInstance target;
    OSType subtype;
    // PreDecompress sets these too, whenever it can read the image description. The planes
    // procedures test row bytes against `width`, so a stale or zero width decides whether a frame
    // is drawn.
    int32_t width;  // of the frames, from the last kernel request
    int32_t height;
    static constexpr SInt16 kCodecInfoID = kYUV422CodecInfoID;
};

constexpr CodecInfo kCodecInfo = MakeYUVTransferCodecInfo("YUV 4:2:2");
constexpr ComponentResourceSpec kResources[] = {
    {kCodecInfoResourceType, kYUV422CodecInfoID, kCodecInfo.bytes, sizeof kCodecInfo.bytes},
};

// Only 'yuvu' counts as signed. 'yuvs' and '2vuy' share the unsigned kernels despite their
// different byte order, because the kernels get separate luma, Cb and Cr pointers.
bool Signed(const YUV422Globals* g) {
    return g->subtype == kYUVUCodecSubType;
}

// The planes of a packed frame: luma at `luma`, the first Cb and Cr bytes at `cb` and `cr` from the row's
// start. A frame whose rows are narrower than the image's pixel pairs is not drawn (no Cb plane).
void SetPackedPlanes(void* refCon, Ptr* data, int32_t sourceRowBytes, ScalingBlitRecord* r, int luma, int cb,
                     int cr) {
    auto* g = static_cast<YUV422Globals*>(refCon);
    // Cleared before the checks, so that an early return cannot leave a plane pointer from an
    // earlier frame in the record.
    r->cb1 = nullptr;
    // Rounds an odd width up to a whole pair: width 5 needs 3 pairs, 12 bytes, so rows of 11 bytes
    // are refused. The 64-bit sum keeps the largest width from overflowing, and negative row bytes
    // fail the comparison as well.
    const int64_t pairBytes = (int64_t{g->width > 0 ? g->width : 0} + 1) / 2 * 4;
    if (data[0] == nullptr || g->width <= 0 || sourceRowBytes < pairBytes) return;
    auto* first = reinterpret_cast<const uint8_t*>(data[0]);
    // The colour and grey kernels take odd luma rows from the second set but still add the full
    // row number times the row bytes, so row 3 is read at y2 + 3 * row bytes. The second base must
    // therefore not be advanced by a row; without a second pointer both sets are the same frame.
    auto* second = data[1] != nullptr ? reinterpret_cast<const uint8_t*>(data[1]) : first;
    r->y1 = first + luma;
    r->cb1 = first + cb;
    r->cr1 = first + cr;
    r->y2 = second + luma;
    r->cb2 = second + cb;
    r->cr2 = second + cr;
    r->srcLumaRowBytes = sourceRowBytes;
    r->srcChromaRowBytes = sourceRowBytes;
}

void YUV422_SU_YUVPtrsProc(void* refCon, Ptr* data, int32_t sourceRowBytes, ScalingBlitRecord* r) {
    SetPackedPlanes(refCon, data, sourceRowBytes, r, 0, 1, 3);
}

void YUV422_2vuy_YUVPtrsProc(void* refCon, Ptr* data, int32_t sourceRowBytes, ScalingBlitRecord* r) {
    SetPackedPlanes(refCon, data, sourceRowBytes, r, 1, 0, 2);
}

// In each pair the scaling kernel comes first and the unscaled-width one second. The grey entries
// are the same in both tables, since grey reads luma alone and the sign of the chroma does not
// matter to it.
constexpr YUVTransferKernels kUnsignedKernels{
    .rgb16 = {YUV422_UC_ToRGB16BitColorBE555, YUV422_UC_ToRGB16BitColorBE555_W1x},
    .argb32 = {YUV422_UC_ToRGB32BitColorARGB, YUV422_UC_ToRGB32BitColorARGB_W1x},
    .to2vuy = {YUV422_UC_To2VUY, YUV422_UC_To2VUY_W1x},
    .toYUVS = {YUV422_UC_ToYUVS, YUV422_UC_ToYUVS_W1x},
    .toYUVU = {YUV422_UC_ToYUVU, YUV422_UC_ToYUVU_W1x},
    .toY420 = {YUV422_UC_ToYUV420, YUV422_UC_ToYUV420_W1x},
    .grey8 = {YUV422ToRGB8BitGrey, YUV422ToRGB8BitGrey_W1x},
    .color8 = {YUV422_UC_ToRGB8BitColor, YUV422_UC_ToRGB8BitColor_W1x},
};

constexpr YUVTransferKernels kSignedKernels{
    .rgb16 = {YUV422_SC_ToRGB16BitColorBE555, YUV422_SC_ToRGB16BitColorBE555_W1x},
    .argb32 = {YUV422_SC_ToRGB32BitColorARGB, YUV422_SC_ToRGB32BitColorARGB_W1x},
    .to2vuy = {YUV422_SC_To2VUY, YUV422_SC_To2VUY_W1x},
    .toYUVS = {YUV422_SC_ToYUVS, YUV422_SC_ToYUVS_W1x},
    .toYUVU = {YUV422_SC_ToYUVU, YUV422_SC_ToYUVU_W1x},
    .toY420 = {YUV422_SC_ToYUV420, YUV422_SC_ToYUV420_W1x},
    .grey8 = {YUV422ToRGB8BitGrey, YUV422ToRGB8BitGrey_W1x},
    .color8 = {YUV422_SC_ToRGB8BitColor, YUV422_SC_ToRGB8BitColor_W1x},
};

// --- Routines -----------------------------------------------------------------------------------------

VYStatus Open(YUV422Globals*, ComponentInstance self) {
    YUV422Globals* g = nullptr;
    return OpenYUVTransferCodec(self, &g);
}

VYStatus PreDecompress(YUV422Globals* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    // An unreadable description is not an error here: the former size stays and the call still
    // goes on.
    if (GetImageDescriptionFields(p->imageDescription, &f) == kErrNone) {
        g->width = f.width;
        g->height = f.height;
    }
    // A selector listed in the table is not forwarded by the dispatcher, so this one has to be
    // passed on by hand.
    return ImageCodecPreDecompress(g->scaler, p);
}

// Accepts only pointers made by NewImageBufferMemory, because it frees whatever address lies in
// the slot before `data`; null is ignored.
VYStatus DisposeMemory(YUV422Globals*, Ptr data) {
    if (data == nullptr) return kErrNone;
    void* allocation = nullptr;
    std::memcpy(&allocation, data - sizeof allocation, sizeof allocation);
    std::free(allocation);
    return kErrNone;
}

// A 4:2:2 buffer: rows an odd multiple of 16 bytes, the first on a 16-byte boundary, the allocation's
// address kept just before it.
VYStatus NewImageBufferMemory(YUV422Globals*, CodecDecompressParams* p, int32_t, ICMMemoryDisposedProcPtr,
                              void*) {
    int32_t w = 0, h = 0;
    if (VYStatus err = YUVTransferBufferSize(p, &w, &h)) return err;
    const int32_t rowBytes = YUV422ImageBufferRowBytes(w);
    // Multiplied as size_t, so that on 64-bit platforms a large frame does not overflow 32 bits.
    const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(h) + kBufferSlack;
    auto* allocation = static_cast<uint8_t*>(std::malloc(size));
    if (allocation == nullptr) return kErrMemFull;
    const uintptr_t at = reinterpret_cast<uintptr_t>(allocation);
    // Moves the base 17 to 32 bytes up to a 16-byte boundary, which leaves room for the slot and
    // stays within the slack. An allocation ending in hex 8 moves by 24: 8 + 32 = 40, rounded down
    // to 32, less 8.
    uint8_t* base = allocation + (((at + kBufferSlack) & ~uintptr_t{15}) - at);
    void* slot = allocation;
    // DisposeMemory reads the address back from this same place, so the two offsets must change
    // together.
    std::memcpy(base - sizeof slot, &slot, sizeof slot);
    SetYUVTransferBuffer(p, reinterpret_cast<Ptr>(base), rowBytes);
    return kErrNone;
}

// The instance's own globals serve as the refCon, which SetPackedPlanes casts back, so they must
// outlive any use of the procedure.
VYStatus GetYUVPtrsProc(YUV422Globals* g, ScalingYUVPtrsProcPtr* proc, void** refCon) {
    if (proc == nullptr || refCon == nullptr) return kErrParam;
    const bool su = g->subtype == kYUVSCodecSubType || g->subtype == kYUVUCodecSubType;
    *proc = su ? YUV422_SU_YUVPtrsProc : YUV422_2vuy_YUVPtrsProc;
    *refCon = g;
    return kErrNone;
}

VYStatus GetBlitterProc(YUV422Globals* g, ScalingBlitterRequest* request, OSType dstFormat,
                        ScalingBlitterReply* reply) {
    if (request == nullptr || reply == nullptr) return kErrParam;
    // Stored for the planes procedure, which checks later frames against this width.
    g->width = request->width;
    g->height = request->height;
    const bool w1x = YUVTransferUnscaledWidth(*request, dstFormat);
    reply->blitter = YUVTransferKernelFor(Signed(g) ? kSignedKernels : kUnsignedKernels, dstFormat, w1x);
    reply->columnStep = 2;
    // Scaling kernels add two samples before the table lookup, so their sums carry one extra bit:
    // 200 + 200 = 400, and 400 >> 1 = 200. This must agree with the kernel chosen above.
    reply->precisionShift = w1x ? 0 : 1;
    reply->videoRange = Signed(g) ? 0 : 1;
    reply->chromaStays = 0;
    return kErrNone;
}

// The shape of the table: the standard selectors, the image codec calls of range 0 and the scaling
// codec's client calls of range 4. Every selector not listed goes on to the scaling codec.
constexpr UInt16 kNegativeCount = 15;
constexpr SelectorRange kRanges[] = {{0x37}, {0}, {0}, {0}, {2}};

constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentTarget, YUVTransferTarget<YUV422Globals>),
    ROW(ComponentVersion, YUVTransferVersion<YUV422Globals>),
    CANDO,
    ROW(ComponentClose, CloseYUVTransferCodec<YUV422Globals>),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, YUVTransferCodecInfo<YUV422Globals>),
    ROW(ImageCodecPreDecompress, PreDecompress),
    ROW(ImageCodecDisposeMemory, DisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, NewImageBufferMemory),
    ROW(ScalingCodecClientGetYUVPtrsProc, GetYUVPtrsProc),
    ROW(ScalingCodecClientGetBlitterProc, GetBlitterProc),
};
constexpr SelectorTable kYUV422Table{kSelectors, kNegativeCount, kRanges};

// The three subtypes share one entry point and one resource list; just the subtype and the texts
// differ.
constexpr ComponentRegistration Registration(OSType subtype, const char* name, const char* info) {
    return YUVTransferRegistration(subtype, YUV422CodecComponentDispatch, name, info, kResources);
}

}  // namespace

// The result is never less than the pair bytes that SetPackedPlanes demands. Width 5 has 12 pair
// bytes and gets 16; width 10 has 20, and as 32 would be an even multiple it gets 48; width 16 has
// exactly 32 and also gets 48.
int32_t YUV422ImageBufferRowBytes(int32_t width) {
    const int32_t b = ((width + 1) * 2) & ~3;
    const int32_t remainder = b & 31;
    return (b & ~31) + (remainder <= 16 ? 16 : 48);
}

// constinit makes the compiler reject any initialiser that would have to run at startup, so the
// registrations are ready before dynamic initialisation.
constinit const ComponentRegistration kYUVSCodecRegistration = Registration(
    kYUVSCodecSubType, "YUV422 (yuvs)", "Draws packed 4:2:2 Y0 Cb Y1 Cr frames through the scaling codec");
constinit const ComponentRegistration kYUVUCodecRegistration =
    Registration(kYUVUCodecSubType, "YUV422 (yuvu)",
                 "Draws packed 4:2:2 Y0 Cb Y1 Cr frames with signed chroma through the scaling codec");
constinit const ComponentRegistration k2VUYCodecRegistration = Registration(
    k2VUYCodecSubType, "YUV422 (2vuy)", "Draws packed 4:2:2 Cb Y0 Cr Y1 frames through the scaling codec");

VYStatus YUV422CodecComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kYUV422Table, &YUV422Globals::scaler>(params, storage);
}
