/*
 * Offers plain functions that build the reader's objects over a data source, forward calls to an
 * image view, and convert FlashPix data to and from the host's forms. Opening goes from the inside
 * out: a spooler is created first, a root storage is opened over it, and the view takes the
 * storage. Each step passes ownership on, so a failure releases the outermost object built so far
 * and nulls the caller's spooler pointer. The image-description functions carry the index and the
 * spatial info as big-endian extensions, and the last functions turn image-height units into
 * pixels.
 */
#include "codecs/image/flashpix/fpx_reader.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

VYStatus FPXShlb_GripSpooler_Init(UInt32 cacheSize, ComponentInstance importer, TBasicSpooler** out) {
    if (out == nullptr) return kErrParam;
    TGripSpooler* made = nullptr;
    const VYStatus err = FPXCreateChecked(&made, cacheSize, importer);
    *out = made;
    return err;
}

VYStatus FPXShlb_ImdcSpooler_Init(Ptr data, UInt32 dataSize, UInt32 cacheSize, ICMDataProcRecord dataProc,
                                  TBasicSpooler** out) {
    if (out == nullptr) return kErrParam;
    TImdcSpooler* made = nullptr;
    const VYStatus err = FPXCreateChecked(&made, data, dataSize, cacheSize, dataProc);
    *out = made;
    return err;
}

VYStatus FPXShlb_ImdcSpooler_Reset(TBasicSpooler* spooler, Ptr data, UInt32 dataSize, ICMDataProcRecord dataProc) {
    // The cast gives null for a null spooler or one of another kind; the call then changes nothing
    // and still reports success.
    if (auto* imdc = dynamic_cast<TImdcSpooler*>(spooler)) imdc->Reset(data, dataSize, dataProc);
    return kErrNone;
}

VYStatus FPXShlb_OpenRootFPxStorageBySpooler(TBasicSpooler** spooler, TFPX_OLEStorage** root) {
    if (root == nullptr) return kErrParam;
    *root = nullptr;
    TMS_OLEStorage* storage = nullptr;
    if (VYStatus err = OpenRootOLEStorageBySpooler(spooler, &storage)) return err;  // released, both null
    TFPX_OLEStorage* wrapped = new (std::nothrow) TFPX_OLEStorage(storage);
    if (wrapped == nullptr) {
        delete storage;  // the last storage out takes the header and the spooler with it
        // The spooler went with the storage, so the caller's pointer must not outlive it.
        if (spooler) *spooler = nullptr;
        return kErrMemFull;
    }
    *root = wrapped;
    return kErrNone;
}

Boolean FPXShlb_OLEStorage_Stat(TFPX_OLEStorage* storage, STATSTG* stat) {
    return storage && stat && storage->Stat(stat) ? 1 : 0;
}

VYStatus FPXShlb_OpenImageViewBySpooler(TBasicSpooler** spooler, TImageViewObject** view) {
    if (view == nullptr) return kErrParam;
    *view = nullptr;
    TFPX_OLEStorage* root = nullptr;
    if (VYStatus err = FPXShlb_OpenRootFPxStorageBySpooler(spooler, &root)) return err;
    TImageViewObject* made = new (std::nothrow) TImageViewObject(root);  // owns the root from here
    if (made == nullptr) {
        delete root;
        if (spooler) *spooler = nullptr;
        return kErrMemFull;
    }
    // A constructor cannot return a status, so the view keeps its own for this check. Deleting the
    // view also releases the root it already owns, which is why root is not deleted again.
    if (VYStatus err = made->GetConstructorFlag()) {
        delete made;
        if (spooler) *spooler = nullptr;
        return err;
    }
    *view = made;
    return kErrNone;
}

VYStatus FPXShlb_ImageView_GetOverview(TImageViewObject* view, FPXOverview* overview) {
    return view ? view->GetOverview(overview) : kErrParam;
}

VYStatus FPXShlb_ImageView_ReadWholeImageSimple(TImageViewObject* view, Rect tileRect, UInt32 resolution,
                                                double strength, FPXDrawPlace* dp) {
    return view ? view->ReadWholeImageSimple(tileRect, resolution, strength, dp) : kErrParam;
}

VYStatus FPXShlb_ImageView_ResetStorage(TImageViewObject* view) {
    // A view without a root storage has nothing to reset, and that counts as success.
    if (view && view->GetRoot()) view->GetRoot()->ResetStorage();
    return kErrNone;
}

VYStatus FPXShlb_ImageView_GetImageInfo(TImageViewObject* view, FPXImageInfo* info) {
    return view ? view->GetImageInfo(info) : kErrParam;
}

VYStatus FPXShlb_ImageView_DisposeImageInfo(TImageViewObject* view, FPXImageInfo* info) {
    // Nothing to release is not an error, so cleanup code may call this with nulls.
    if (view == nullptr || info == nullptr) return kErrNone;
    return view->DisposeImageInfo(info);
}

VYStatus FPXShlb_ImageView_GetImageObjectICCProfile(TImageViewObject* view, Handle* profile, int* size) {
    if (profile == nullptr || size == nullptr) return kErrParam;
    *profile = nullptr;
    if (view == nullptr) return kErrParam;
    char* bytes = nullptr;
    VYStatus err = view->GetImageObjectICCProfile(&bytes, size);
    if (!err) {
        // The view delivers the profile in a new[] array, while the caller expects a handle, so
        // the bytes are copied across.
        err = PtrToHand(bytes, profile, *size);
        if (err) {
            DisposeHandle(*profile);
            *profile = nullptr;
        }
    }
    // Runs on success and failure alike; deleting a null pointer does nothing.
    delete[] bytes;
    return err;
}

VYStatus FPXShlb_SetImageIndexToImageDescExt(UInt32 index, ImageDescriptionHandle desc) {
    Handle h = NewHandle(4);
    if (h == nullptr) return kErrMemFull;
    // The fixed byte order makes the extension the same on any host: index 3 is stored as 00 00 00
    // 03.
    StoreBE32(*h, index);
    const VYStatus err = AddImageDescriptionExtension(desc, h, kVYFPXIndexExtension);
    // Disposed whether or not the extension was added; the caller only gets the status.
    DisposeHandle(h);
    return err;
}

VYStatus FPXShlb_GetImageIndexFromImageDescExt(ImageDescriptionHandle desc, UInt32* index) {
    if (index == nullptr) return kErrParam;
    Handle h = nullptr;
    if (VYStatus err = GetImageDescriptionExtension(desc, &h, kVYFPXIndexExtension, 1)) return err;
    VYStatus err = kErrNone;
    // The size is checked before loading, since a shorter extension would be read past its end.
    // *index is then left unchanged.
    if (GetHandleSize(h) < 4) err = kErrParam;
    else *index = LoadBE32(*h);
    DisposeHandle(h);
    return err;
}

VYStatus FPXShlb_SetFPXSpatialInfoToImageDescExt(FPXOverview overview, ImageDescriptionHandle desc) {
    Handle h = NewHandle(kVYFPXOverviewStoredSize);
    if (h == nullptr) return kErrMemFull;
    FPXOverviewStore(overview, reinterpret_cast<UInt8*>(*h));
    const VYStatus err = AddImageDescriptionExtension(desc, h, kVYFPXSpatialExtension);
    DisposeHandle(h);
    return err;
}

VYStatus FPXShlb_GetFPXSpatialInfoFromFromImageDescExt(ImageDescriptionHandle desc, FPXOverview* overview) {
    if (overview == nullptr) return kErrParam;
    Handle h = nullptr;
    if (VYStatus err = GetImageDescriptionExtension(desc, &h, kVYFPXSpatialExtension, 1)) return err;
    VYStatus err = kErrNone;
    // The stored size is cast to the signed Size so that both sides of the comparison have the
    // same sign.
    if (GetHandleSize(h) < static_cast<Size>(kVYFPXOverviewStoredSize)) err = kErrParam;
    else FPXOverviewLoad(reinterpret_cast<const UInt8*>(*h), overview);
    DisposeHandle(h);
    return err;
}

void FPXShlb_AffineMatrixToVYMatrix(const float m[16], UInt32 /*width*/, UInt32 height, MatrixRecord* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    // Identity is written first, so a null or singular input leaves a usable matrix. One is
    // 0x00010000 in the 16.16 entries and 0x40000000 in the 2.30 last column.
    out->matrix[0][0] = out->matrix[1][1] = 0x00010000;
    out->matrix[2][2] = 0x40000000;
    if (m == nullptr) return;
    // Only the x and y parts of the row-major 4x4 matrix are used; its z entries are ignored.
    const float a = m[0], b = m[1], tx = m[3], c = m[4], d = m[5], ty = m[7];
    const float det = a * d - b * c;
    // Written as a negated comparison so that a NaN determinant is caught too.
    if (!(std::fabs(det) > 1e-6f)) return;
    const float h = static_cast<float>(height);
    // This is the inverse of the input, transposed because the host's matrix multiplies row
    // vectors: -c stands where a column-vector inverse has -b.
    out->matrix[0][0] = X2Fix(d / det);
    out->matrix[0][1] = X2Fix(-c / det);
    out->matrix[1][0] = X2Fix(-b / det);
    out->matrix[1][1] = X2Fix(a / det);
    // The inverse translation is in image heights and is scaled to pixels. With a = d = 2, b = c =
    // 0, tx = 1, ty = 0 and a height of 100, det is 4, the scale 0.5 and this entry 100 * -2 / 4 =
    // -50.
    out->matrix[2][0] = X2Fix(h * (b * ty - d * tx) / det);
    out->matrix[2][1] = X2Fix(h * (c * tx - a * ty) / det);
    out->matrix[0][2] = X2Frac(0);
    out->matrix[1][2] = X2Frac(0);
    out->matrix[2][2] = X2Frac(1);
}

namespace {
SInt16 Clamp16(float v) {
    // The bounds are tested before the cast because converting an out-of-range float to an integer
    // is undefined. The negated test also catches NaN, which becomes 0.
    if (!(v > -32768.0f)) return std::isnan(v) ? 0 : -32768;
    if (v >= 32767.0f) return 32767;
    return static_cast<SInt16>(v);  // toward zero
}
}  // namespace

void FPXShlb_ROIToRect(const float roi[4], UInt32 /*width*/, Rect* rect, UInt32 height) {
    if (rect == nullptr || roi == nullptr) return;
    // The region is given as left, top, width, height, and both axes are measured in image
    // heights, so the width is not needed.
    const float s = static_cast<float>(height);
    rect->top = Clamp16(s * roi[1] + 0.5f);
    rect->left = Clamp16(s * roi[0] + 0.5f);
    // The far edges are rounded from the sum, not from a rounded size. With a height of 200, a top
    // of 0.1 and a region height of 0.5, top is 20 and bottom is 120.
    rect->bottom = Clamp16(s * (roi[1] + roi[3]) + 0.5f);
    rect->right = Clamp16(s * (roi[0] + roi[2]) + 0.5f);
}
