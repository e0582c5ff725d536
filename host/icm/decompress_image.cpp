// One image decoded into a pixel map: a sequence over the pixel map, one frame, the sequence ended.
#include "host/core/status.h"
#include "host/graphics/pictures.h"
#include "host/icm/image_description.h"
#include "host/icm/sequence_internal.h"
#include "host/memory/memory.h"

using namespace icm_detail;

namespace {

// A decompression into a port whose picture is being recorded: the image goes into the picture as it
// is (description and data unchanged) and nothing is drawn. Data given by a data-loading procedure is
// read through it in pieces of at most the buffer's size (and the recorder's block), each recorded as it
// comes.
VYStatus RecordDecompression(Ptr data, ImageDescriptionHandle desc, const Rect* srcRect, const MatrixRecord* matrix,
                             int16_t mode, int32_t bufferSize, ICMDataProcRecord* dataProc) {
    ImageDescriptionFields fields{};
    if (GetImageDescriptionFields(desc, &fields) != kErrNone) return kErrParam;
    const bool loading = dataProc != nullptr && dataProc->dataProc != nullptr;
    int32_t size = 0;
    if (loading) {
        size = fields.dataSize;
    } else {
        // Held in memory: no more than the buffer holds.
        size = bufferSize;
        if (fields.dataSize > 0 && fields.dataSize < size) size = fields.dataSize;
    }
    if (size < 0 || (size > 0 && data == nullptr) || (loading && bufferSize <= 0)) return kErrParam;
    const Rect whole = VYImageDescriptionBounds(fields);
    Handle h = reinterpret_cast<Handle>(desc);
    if (!VYRecordCompressedImageBegin(h, size, srcRect != nullptr ? srcRect : &whole, matrix, mode)) {
        const VYStatus err = PWError();
        return err != kErrNone ? err : kErrParam;
    }
    if (!loading) {
        VYRecordCompressedImageData(data, size);
        VYRecordCompressedImageEnd(kErrNone);
        return kErrNone;
    }
    Ptr at = data;
    int32_t left = size;
    VYStatus err = kErrNone;
    while (left > 0 && err == kErrNone) {
        // Pieces the recorder hands on whole.
        int32_t piece = left < bufferSize ? left : bufferSize;
        if (piece > kVYPictureSpoolBlock) piece = kVYPictureSpoolBlock;
        err = dataProc->dataProc(&at, piece, dataProc->dataRefCon);
        if (err == kErrNone && at == nullptr) err = kErrCodecBadData;
        if (err == kErrNone) {
            VYRecordCompressedImageData(at, piece);
            at += piece;
            left -= piece;
        }
    }
    VYRecordCompressedImageEnd(err);
    return err;
}

}  // namespace

VYStatus DecompressImage(Ptr data, ImageDescriptionHandle desc, PixMapHandle dst, const Rect* srcRect,
                      const Rect* dstRect, int16_t mode, RgnHandle mask) {
    ImageDescriptionFields fields{};
    if (GetImageDescriptionFields(desc, &fields) != kErrNone) return kErrParam;
    const Rect image = VYImageDescriptionBounds(fields);
    const Rect from = srcRect != nullptr ? *srcRect : image;
    const Rect to = dstRect != nullptr ? *dstRect : from;
    MatrixRecord m;
    RectMatrix(&m, &from, &to);
    return FDecompressImage(data, desc, dst, srcRect, &m, mode, mask, nullptr, nullptr, kCodecNormalQuality,
                            AnyCodec(), fields.dataSize, nullptr, nullptr);
}

VYStatus FDecompressImage(Ptr data, ImageDescriptionHandle desc, PixMapHandle dst, const Rect* srcRect,
                       const MatrixRecord* matrix, int16_t mode, RgnHandle mask, PixMapHandle matte,
                       const Rect* matteRect, CodecQ accuracy, DecompressorComponent codec,
                       int32_t bufferSize, ICMDataProcRecord* dataProc, ICMProgressProcRecord* progressProc) {
    if (dst == nullptr || !IsValidHandle(reinterpret_cast<Handle>(dst)) || *dst == nullptr) return kErrParam;
    // A buffer size of 0 without a data-loading procedure leaves the size to the description.
    if (bufferSize == 0 && (dataProc == nullptr || dataProc->dataProc == nullptr)) {
        ImageDescriptionFields fields{};
        if (GetImageDescriptionFields(desc, &fields) == kErrNone) bufferSize = fields.dataSize;
    }
    if (VYPictureRecordsPixMap(dst))
        return RecordDecompression(data, desc, srcRect, matrix, mode, bufferSize, dataProc);
    Destination d;
    d.pm = dst;
    d.map = **dst;
    ImageSequence seq = 0;
    VYStatus err =
        BeginSequence(&seq, desc, data, bufferSize, d, srcRect, matrix, mode, mask, 0, accuracy, codec);
    if (err) return err;
    if (matte != nullptr) err = SetDSequenceMatte(seq, matte, matteRect);
    if (err == kErrNone) err = FrameWithProcs(seq, data, bufferSize, dataProc, progressProc);
    const VYStatus endErr = CDSequenceEnd(seq);
    return err != kErrNone ? err : endErr;
}

VYStatus GetCompressedPixMapInfo(PixMapPtr pix, ImageDescriptionHandle* desc, Ptr* data, int32_t* bufferSize,
                              ICMDataProcRecord* dataProc, ICMProgressProcRecord* progressProc) {
    if (pix == nullptr || pix->pixelFormat != kVYCompressedPixelFormat || pix->pmExt == 0) return kErrParam;
    const auto* info = reinterpret_cast<const VYCompressedPixMapInfo*>(pix->pmExt);
    if (info->imageDescription == nullptr) return kErrParam;
    if (desc) *desc = info->imageDescription;
    if (data) *data = info->data;
    if (bufferSize) *bufferSize = info->dataSize;
    if (dataProc) *dataProc = ICMDataProcRecord{};
    if (progressProc) *progressProc = ICMProgressProcRecord{};
    return kErrNone;
}

namespace {

// The standard pixel-map procedure's drawing of a picture's compressed image: decoded into the current
// port through the matrix.
VYStatus DrawCompressedPixMap(const VYCompressedPixMapInfo* image, const Rect* srcRect, const MatrixRecord* matrix,
                           int16_t mode, RgnHandle mask) {
    GrafPtr port = nullptr;
    GetPort(&port);
    if (port == nullptr || port->portPixMap == nullptr) return kErrParam;
    return FDecompressImage(image->data, image->imageDescription, port->portPixMap, srcRect, matrix, mode, mask,
                            nullptr, nullptr, kCodecNormalQuality, AnyCodec(), image->dataSize, nullptr, nullptr);
}

[[maybe_unused]] const bool gDrawerInstalled = (VYSetCompressedPixMapDrawer(DrawCompressedPixMap), true);

}  // namespace
