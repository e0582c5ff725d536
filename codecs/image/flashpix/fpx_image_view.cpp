/*
 * Follows a FlashPix root storage to the data object it shows and copies the values of that
 * object's transform into handles, where null means "not given". The image object with the pixels
 * is opened on first need and then kept, so overview, reads, image information and profile share
 * it. A read settles the colour operation before it fetches tiles, because that choice may change
 * the draw place's pixel format; it then sharpens, and runs the operation last. Choosing the
 * operation also prepares the lookup tables that running it uses, so GetColorOperationMethod has
 * to come before DoColorOperation. Errors met while constructing are kept in the constructor flag.
 */
#include "codecs/image/flashpix/fpx_image_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/memory/memory.h"

namespace {

// A name that a directory entry cannot hold is never found.
bool NameFits(const char* name) { return std::strlen(name) <= kVYFPXDirectoryNameLength; }

// Opens and initialises a property set: kVYFPXErrMissing when the open or the set fails, kVYFPXErrSetMissing
// when the storage answers without one.
VYStatus OpenSet(TFPX_OLEStorage* storage, const char* name, UInt32 mode, TFPX_OLEPropertySet** out) {
    *out = nullptr;
    if (!NameFits(name)) return kVYFPXErrMissing;
    TFPX_OLEPropertySet* set = nullptr;
    // A failed open may still have stored a set, so the pointer is deleted on this path too;
    // deleting null does nothing. The caller's pointer is filled after Init has succeeded, so on
    // an error it stays null and the caller has nothing to free.
    if (!storage->OpenPropertySet(GUID{}, name, &set, mode)) {
        delete set;
        return kVYFPXErrMissing;
    }
    if (set == nullptr) return kVYFPXErrSetMissing;
    if (!set->Init()) {
        delete set;
        return kVYFPXErrMissing;
    }
    *out = set;
    return kErrNone;
}

// A property, owned by the caller; null when the set lacks it.
std::unique_ptr<TFPX_OLEProperty> Property(TFPX_OLEPropertySet* set, UInt32 id) {
    // A null set answers like a set without the property, so callers need one test, for a null
    // result.
    TFPX_OLEProperty* p = nullptr;
    if (set == nullptr || !set->GetProperty(id, &p)) {
        delete p;
        return nullptr;
    }
    return std::unique_ptr<TFPX_OLEProperty>(p);
}

// The comparison is exact: a vector of integers carries the extra vector flag in its type and is
// refused here.
bool IsInteger(UInt16 vt) { return vt == kVY_VT_I4 || vt == kVY_VT_UI4 || vt == kVY_VT_I2 || vt == kVY_VT_UI2; }

// The first element of a vector of 32-bit numbers.
bool FirstOfVector(const TFPX_OLEProperty& p, UInt32* value) {
    // Signed and unsigned elements are both accepted and read as unsigned 32-bit values. An empty
    // vector is refused, so the first element exists when it is read.
    const UInt16 vt = p.GetPropType();
    if (vt != (kVY_VT_VECTOR | kVY_VT_UI4) && vt != (kVY_VT_VECTOR | kVY_VT_I4)) return false;
    const VECTOR* v = static_cast<VECTOR*>(p);
    if (v == nullptr || v->cElements == 0 || v->prgb == nullptr) return false;
    *value = static_cast<const UInt32*>(v->prgb)[0];
    return true;
}

// A handle points to a pointer, so both levels are tested. The result points into the handle's
// block and holds as long as that block is neither resized nor disposed of.
const float* Singles(Handle h) { return h && *h ? reinterpret_cast<const float*>(*h) : nullptr; }

}  // namespace

Boolean FPXIsImageViewClass(const CLSID& id) {
    UInt32 w[4];
    GetCLSIDWords(id, w);
    return w[0] == kVYFPXImageViewClassWords[0] && w[1] == kVYFPXImageViewClassWords[1] &&
           w[2] == kVYFPXImageViewClassWords[2] && w[3] == kVYFPXImageViewClassWords[3];
}

// The root is stored before the checks, so the destructor deletes it even when the object is
// refused. Construction itself gives no error back: the creator has to read the constructor flag
// before using the view.
TImageViewObject::TImageViewObject(TFPX_OLEStorage* root) : fRoot(root) {
    if (root == nullptr) {
        SetConstructorFlag(kErrParam);
        return;
    }
    STATSTG stat{};
    if (!root->Stat(&stat) || !FPXIsImageViewClass(stat.clsid)) {
        SetConstructorFlag(kVYFPXErrBadFile);
        return;
    }
    // InitTransform reads the transform set that InitPropertySet opens, so the order is fixed. A
    // view without a transform passes both steps.
    VYStatus err = InitPropertySet();
    if (!err) err = InitTransform();
    if (err) SetConstructorFlag(err);
}

TImageViewObject::~TImageViewObject() {
    for (Handle h : {fAspectRatio, fFiltering, fStrength, fContrast, fRegion, fOrientation, fTwist, fConstantColour,
                     fClamp, fYccTables, fContrastState.table})
        DisposeHandle(h);
    // The image object and the property sets were opened from fRoot, so they go before it.
    fImage.reset();
    delete fTransform;
    delete fResultDesc;
    delete fSourceDesc;
    delete fGlobalInfo;
    delete fRoot;
}

// Walks from Global Info to the shown data object, to its transform and to the transform's input.
// If object 2 is shown, its description names transform 1 and the first input of that is 1, then
// fResultNumber becomes 2 and fSourceNumber 1. If the description names transform 0, the shown
// object is itself the source. Sets go into members as they are opened, so the early returns leave
// them to the destructor.
VYStatus TImageViewObject::InitPropertySet() {
    fFirstStoreNumber = 1;
    fResultNumber = 2;
    char name[kVYFPXNameBufferSize];
    GetGlobalInfoName(name);
    if (VYStatus err = OpenSet(fRoot, name, fMode, &fGlobalInfo)) return err;
    UInt32 shown = 0;
    {
        // Just the first of the visible outputs is used; further ones are ignored.
        auto p = Property(fGlobalInfo, kVYFPXVisibleOutputsID);
        if (!p || !FirstOfVector(*p, &shown)) return kVYFPXErrMissing;
    }
    // These three are tested for presence and their values are not read: a file lacking one of
    // them is refused.
    for (UInt32 id : kVYFPXGlobalInfoOtherIDs)
        if (!Property(fGlobalInfo, id)) return kVYFPXErrMissing;

    GetImageDescName(name, static_cast<SInt32>(shown));
    TFPX_OLEPropertySet* desc = nullptr;
    // An error here is reported as kVYFPXErrMissing whichever code OpenSet gave, whereas for
    // Global Info and the transform OpenSet's own code is passed on.
    if (OpenSet(fRoot, name, fMode, &desc)) return kVYFPXErrMissing;
    // Whether this description belongs to the result or to the source is known after its transform
    // number has been read. Until then this pointer owns it, so the return on a bad property frees
    // it.
    std::unique_ptr<TFPX_OLEPropertySet> held(desc);
    auto t = Property(desc, kVYFPXDataObjectTransformID);
    auto s = Property(desc, kVYFPXDataObjectStatusID);
    if (!t || !s || !IsInteger(t->GetPropType()) || !IsInteger(s->GetPropType())) return kVYFPXErrMissing;
    const UInt32 transform = static_cast<UInt32>(static_cast<unsigned long>(*t));
    const UInt32 status = static_cast<UInt32>(static_cast<unsigned long>(*s));
    // A nonzero transform means that the shown object is a computed result: its description goes
    // to fResultDesc, and the pixels come from the transform's first input.
    if (transform != 0) {
        fResultNumber = shown;
        fFirstStoreNumber = 1;
        fResultDesc = held.release();
        GetTransformName(name, static_cast<SInt32>(transform));
        if (VYStatus err = OpenSet(fRoot, name, fMode, &fTransform)) return err;
        auto inputs = Property(fTransform, kVYFPXTransformInputsID);
        if (!inputs || !FirstOfVector(*inputs, &fSourceNumber)) return kVYFPXErrMissing;
        GetImageDescName(name, static_cast<SInt32>(fSourceNumber));
        if (OpenSet(fRoot, name, fMode, &fSourceDesc)) return kVYFPXErrMissing;
    } else {
        fSourceDesc = held.release();
        fSourceNumber = shown;
        // The low 16 bits of the status decide: 0x00010000 is refused, 0x00010001 accepted. An
        // object made by a transform is not tested this way.
        if ((status & 0xFFFF) == 0) return kVYFPXErrBadValue;
    }
    return kErrNone;
}

// A property that is absent is no error: the handle stays null and the later code takes the value
// as not given. A property of another type does fail the view.
VYStatus TImageViewObject::CopySingle(UInt32 id, Handle* out) {
    auto p = Property(fTransform, id);
    if (!p) return kErrNone;
    if (p->GetPropType() != kVY_VT_R4) return kVYFPXErrBadValue;
    *out = NewHandle(sizeof(float));
    if (*out == nullptr) return kErrMemFull;
    const float v = static_cast<float>(*p);
    std::memcpy(**out, &v, sizeof v);
    return kErrNone;
}

// Works like CopySingle for a fixed number of values. The stored count has to match exactly, since
// it also bounds the copy: a region needs 4 singles (16 bytes), a matrix 16 singles (64 bytes),
// and a region stored with 3 or 5 is refused.
VYStatus TImageViewObject::CopySingles(UInt32 id, UInt32 count, Handle* out) {
    auto p = Property(fTransform, id);
    if (!p) return kErrNone;
    if (p->GetPropType() != (kVY_VT_VECTOR | kVY_VT_R4)) return kVYFPXErrBadValue;
    const VECTOR* v = static_cast<VECTOR*>(*p);
    if (v == nullptr || v->cElements != count || v->prgb == nullptr) return kVYFPXErrBadValue;
    *out = NewHandle(static_cast<Size>(count * sizeof(float)));
    if (*out == nullptr) return kErrMemFull;
    std::memcpy(**out, v->prgb, count * sizeof(float));
    return kErrNone;
}

VYStatus TImageViewObject::InitTransform() {
    // Once one of these handles is filled, a second call does nothing; reading again would
    // overwrite the handles and lose their blocks.
    if (fAspectRatio || fFiltering || fContrast || fRegion || fOrientation || fTwist) return kErrNone;
    if (fTransform == nullptr) return kErrNone;
    if (VYStatus err = CopySingle(kVYFPXAspectRatioID, &fAspectRatio)) return err;
    if (VYStatus err = CopySingle(kVYFPXFilteringID, &fFiltering)) return err;
    // The strength handle exists just when filtering does. The default is a first value:
    // ReadWholeImageSimple writes its caller's strength over it before it filters.
    if (fFiltering) {
        fStrength = NewHandle(sizeof(double));
        if (fStrength == nullptr) return kErrMemFull;
        const double ten = kVYFPXDefaultSharpening;
        std::memcpy(*fStrength, &ten, sizeof ten);
    }
    if (VYStatus err = CopySingle(kVYFPXContrastID, &fContrast)) return err;
    if (VYStatus err = CopySingles(kVYFPXRegionOfInterestID, 4, &fRegion)) return err;
    // Region values are in units of the image height, so the width runs to the aspect ratio and
    // the height to 1. If one value is too large, the whole region is replaced by the full image:
    // with aspect ratio 1.5, {0.2, 0.1, 1.6, 0.5} becomes {0, 0, 1.5, 1}. The aspect ratio has to
    // be copied before this test.
    if (fRegion && fAspectRatio) {
        float* r = reinterpret_cast<float*>(*fRegion);
        const float a = *Singles(fAspectRatio);
        if (r[0] > a || r[1] > 1.0f || r[2] > a || r[3] > 1.0f) {
            r[0] = 0;
            r[1] = 0;
            r[2] = a;
            r[3] = 1.0f;
        }
    }
    if (VYStatus err = CopySingles(kVYFPXSpatialOrientationID, 16, &fOrientation)) return err;
    if (VYStatus err = CopySingles(kVYFPXColourTwistID, 16, &fTwist)) return err;
    // The outcome is read from fConstantColour alone: while it is null, reads and the choice of
    // the colour operation go on as for a picture without a constant colour.
    if (fTwist) GetColorMatrixConstant(Singles(fTwist), &fConstantColour);
    return kErrNone;
}

// Tries the store fFirstStoreNumber first and the transform's source second, and keeps the first
// image object that opens. With numbers 1 and 3, store 3 is tried when store 1 fails. If both
// fail, the error of the second is returned and a later call tries again.
VYStatus TImageViewObject::OpenOutputImageObject() {
    if (fImage) return kErrNone;
    VYStatus err = kErrNone;
    for (UInt32 number : {fFirstStoreNumber, fSourceNumber}) {
        GetImageStoreName(fImageName, static_cast<SInt32>(number));
        if (!NameFits(fImageName)) {
            err = kVYFPXErrMissing;
            continue;
        }
        // An image object whose constructor flag is set is deleted at the end of the pass and the
        // next store is tried; running out of memory ends the search at once.
        auto image = std::unique_ptr<TImageObject>(new (std::nothrow) TImageObject(fRoot, fImageName));
        if (!image) return kErrMemFull;
        err = image->GetConstructorFlag();
        if (!err) {
            fImage = std::move(image);
            return kErrNone;
        }
    }
    // Clears the name, so that GetImageObjectName does not report a store that failed to open.
    fImageName[0] = 0;
    return err;
}

// The record is zeroed first, so what the transform lacks reads as 0 with its flag off. Transform
// values are copied before the image object is opened and are therefore present even when that
// fails; sizes and colour come from the image object.
VYStatus TImageViewObject::GetOverview(FPXOverview* ov) {
    if (ov == nullptr) return kErrParam;
    std::memset(ov, 0, sizeof *ov);
    if (const float* a = Singles(fAspectRatio)) ov->aspectRatio = *a;
    if (const float* f = Singles(fFiltering)) ov->filtering = *f;
    if (const float* c = Singles(fContrast)) ov->contrast = *c;
    if (const float* r = Singles(fRegion)) {
        ov->hasROI = 1;
        std::memcpy(ov->roi, r, sizeof ov->roi);
    }
    if (const float* m = Singles(fOrientation)) {
        ov->hasAffine = 1;
        std::memcpy(ov->affine, m, sizeof ov->affine);
    }
    if (const float* m = Singles(fTwist)) {
        ov->hasColorTwist = 1;
        std::memcpy(ov->colorTwist, m, sizeof ov->colorTwist);
    }
    if (VYStatus err = OpenOutputImageObject()) return err;
    if (!fImage) return kVYFPXErrNoImageObject;
    UInt32 unit = 0;
    fImage->GetOverView(&ov->numResolutions, &ov->width, &ov->height, &ov->displayWidth, &ov->displayHeight, &unit,
                        &ov->colorDesc);
    float factor = 0.0f;  // a unit without a known length gives no display size
    // The factors turn the stored unit into inches: 0.0762 in unit 1, 7.62 in unit 2 and 76.2 in
    // unit 3 all come out as about 2.99999.
    if (unit == 1) factor = 39.37f;
    else if (unit == 2) factor = 0.3937f;
    else if (unit == 3) factor = 0.03937f;
    // A zero display height clears the width as well. The importer then falls back on the size in
    // pixels.
    if (ov->displayHeight == 0.0f || unit == 0) factor = 0.0f;
    ov->displayWidth *= factor;
    ov->displayHeight *= factor;
    // The side that needs more steps decides, and the full-size level adds one: 3 steps for the
    // width and 2 for the height give 4 levels.
    ov->numLevels = 1 + std::max(GetStepsInto64(ov->width, nullptr), GetStepsInto64(ov->height, nullptr));
    return kErrNone;
}

// Reads the tiles into dp, sharpens them and applies the colour operation. The steps sit in a
// lambda so that its early returns all pass through the line that puts the caller's pixel format
// back; the format set for the read holds just inside it.
VYStatus TImageViewObject::ReadWholeImageSimple(Rect tileRect, UInt32 resolution, double strength, FPXDrawPlace* dp) {
    if (dp == nullptr) return kErrParam;
    const OSType format = dp->pixMap.pixelFormat;
    VYStatus err = [&]() -> VYStatus {
        if (VYStatus e = OpenOutputImageObject()) return e;
        FPXColorDescription colour{};
        fImage->GetOverView(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &colour);
        if (VYStatus e = SetDrawPlaceDepthAndPixFormat(colour, dp)) return e;
        FPXColorOperationType op = kVYFPXColourOpNone;
        // Has to come before ReadRectangle: it may switch the draw place to 32-bit ARGB, and the
        // pixels must be fetched in the format the later steps work on.
        if (VYStatus e = GetColorOperationMethod(colour, dp, &op)) return e;
        SubImageResDesp* desc = nullptr;
        if (VYStatus e = fImage->ReadRectangle(dp, &desc, tileRect, resolution,
                                               reinterpret_cast<float**>(fConstantColour)))
            return e;
        // DoFilter takes its values as handles, so the strength of this read is written into the
        // one kept by the view. Sharpening works on the pixels before contrast and twist are
        // applied.
        if (const float* f = Singles(fFiltering); f && *f != 0.0f && fStrength) {
            std::memcpy(*fStrength, &strength, sizeof strength);
            if (VYStatus e = DoFilter(dp, reinterpret_cast<float**>(fFiltering), reinterpret_cast<double**>(fStrength)))
                return e;
        }
        return DoColorOperation(colour, op, dp);
    }();
    dp->pixMap.pixelFormat = format;
    return err;
}

// Picks the one operation that DoColorOperation will run and prepares the tables it needs.
// Contrast 1.2 on type 24 without a twist gives kVYFPXColourOpRGBContrast; PhotoYCC with contrast
// 1.0 and no twist gives kVYFPXColourOpPhotoYCC. The operation may stay kVYFPXColourOpNone on
// success.
VYStatus TImageViewObject::GetColorOperationMethod(FPXColorDescription colour, FPXDrawPlace* dp,
                                                   FPXColorOperationType* op) {
    if (op == nullptr) return kErrParam;
    *op = kVYFPXColourOpNone;
    OSType f = 0;
    if (VYStatus err = GetDrawPlacePixFormat(dp, &f)) return err;
    const float* c = Singles(fContrast);
    // A contrast of exactly 1 and an identity twist count as absent, so neutral values in a
    // transform cost no pass over the pixels.
    const bool contrast = c && *c != 1.0f;
    const bool twist = fTwist && !ColorMatrixIsIdentity(fTwist);
    const OSType t = colour.colorType;
    const bool ycc = t == kVYFPXColourPhotoYCC || t == kVYFPXColourPhotoYCCA;
    const bool rgb = t == 24 || t == kVYFPXColourRGBA;
    if (!contrast && !twist && !ycc) return kErrNone;
    // Grey pictures take contrast and ignore a twist. The 8-bit routine is chosen for type 8 in a
    // draw place that is not 32-bit ARGB; the other cases go to the 32-bit routine.
    if (t == 8 || t == kVYFPXColourGreyAlpha) {
        if (!contrast) return kErrNone;
        if (VYStatus err = SetContrastLUT(&fContrastState, *c)) return err;
        *op = f == k32ARGBPixelFormat ? kVYFPXColourOpGrey32Contrast
              : t == 8               ? kVYFPXColourOpGreyContrast
                                     : kVYFPXColourOpGrey32Contrast;
        return kErrNone;
    }
    // With a constant colour the draw place is switched to 32-bit ARGB, unless it is 8-bit
    // indexed, which is left as it is.
    if (fConstantColour && f != k8IndexedPixelFormat) {
        if (VYStatus err = SetDrawPlacePixFormat(k32ARGBPixelFormat, dp)) return err;
    }
    if (contrast) {
        // With both a twist and a constant colour, the contrast goes into the constant colour and
        // the operation stays kVYFPXColourOpNone, so no pass over the pixels follows.
        if (twist && fConstantColour) return SetConstantColorContrast(fConstantColour, *c);
        if (VYStatus err = SetContrastLUT(&fContrastState, *c)) return err;
        // A twist is tested before the colour type, so twist and contrast together share one
        // operation for RGB and PhotoYCC sources alike.
        if (twist) *op = kVYFPXColourOpTwistAndContrast;
        else if (rgb) *op = kVYFPXColourOpRGBContrast;
        else if (t == kVYFPXColourPhotoYCC) *op = kVYFPXColourOpPhotoYCCContrast;
        else if (t == kVYFPXColourPhotoYCCA) *op = kVYFPXColourOpPhotoYCCAlphaContrast;
        else return kVYFPXErrNoColourOperation;
        return kErrNone;
    }
    // Contrast has been dealt with above, so the twist stands alone here. With a constant colour
    // no operation is chosen, as in the contrast case.
    if (twist) {
        if (fConstantColour) return kErrNone;
        if (rgb) *op = kVYFPXColourOpTwistRGB;
        else if (ycc) *op = kVYFPXColourOpTwistPhotoYCC;
        else return kVYFPXErrNoColourOperation;
        return kErrNone;
    }
    if (rgb) return kErrNone;
    if (t == kVYFPXColourPhotoYCC) *op = kVYFPXColourOpPhotoYCC;
    else if (t == kVYFPXColourPhotoYCCA) *op = kVYFPXColourOpPhotoYCCAlpha;
    else return kVYFPXErrNoColourOperation;
    // These tables do not depend on the transform, so they are built once and kept until the view
    // is destroyed. Whatever status building them gives, the caller gets kErrMemFull.
    if (!fYccTables && InitYcc2RGBLut(&fYccTables)) return kErrMemFull;
    if (!fClamp && InitPinLut(&fClamp)) return kErrMemFull;
    return kErrNone;
}

VYStatus TImageViewObject::DoColorOperation(FPXColorDescription colour, FPXColorOperationType op, FPXDrawPlace* dp) {
    const float* c = Singles(fContrast);
    // The same test as in GetColorOperationMethod: a contrast of 1 is handed on as null, that is,
    // as no contrast.
    Handle contrast = c && *c != 1.0f ? fContrast : nullptr;
    switch (op) {
        case kVYFPXColourOpNone:
            return kErrNone;
        case kVYFPXColourOpPhotoYCC:
            return YCbCrTo32ARGB(fYccTables, fClamp, dp);
        case kVYFPXColourOpTwistAndContrast:
        case kVYFPXColourOpPhotoYCCAlpha:
        case kVYFPXColourOpPhotoYCCContrast:
        case kVYFPXColourOpPhotoYCCAlphaContrast:
        case kVYFPXColourOpTwistRGB:
        case kVYFPXColourOpTwistPhotoYCC:
            // The operation number is not passed on: this routine works from the colour type, the
            // contrast and twist handles and the contrast table. The handles therefore have to be
            // unchanged since the operation was chosen.
            return ColorOperWholeSale(colour.colorType, contrast, fTwist, fContrastState.table, dp);
        case kVYFPXColourOpGreyContrast:
            return GrayContrast(fContrastState.table, dp);
        case kVYFPXColourOpGrey32Contrast:
        case kVYFPXColourOpRGBContrast:
            return ARGBContrast(fContrastState.table, dp);
    }
    return kVYFPXErrNoColourOperation;
}

// When the image object cannot be opened, the record is left untouched, so a caller should pass it
// zeroed, as the importer does. A file without an image-info set is a success with present 0.
VYStatus TImageViewObject::GetImageInfo(FPXImageInfo* info) {
    if (info == nullptr) return kErrParam;
    if (VYStatus err = OpenOutputImageObject()) return err;
    if (!fImage->ImageInfo_Exist()) {
        info->present = 0;
        return kErrNone;
    }
    fImage->GetImageInfo_SourceGroup(&info->fileSource);
    fImage->GetImageInfo_IntellectualPropGroup(&info->intellectualProperty);
    fImage->GetImageInfo_ContentDescriptionGroup(&info->contentDescription);
    fImage->GetImageInfo_CameraInformationGroup(&info->cameraInformation);
    fImage->GetImageInfo_PerPictureGroup(&info->perPicture);
    fImage->GetImageInfo_DigitalCameraGroup(&info->digitalCamera);
    fImage->GetImageInfo_FilmDescriptionGroup(&info->filmDescription);
    fImage->GetImageInfo_OriginalDocDescriptionGroup(&info->originalDocument);
    fImage->GetImageInfo_ScanDevicePropertyGroup(&info->scanDevice);
    // Set after the nine groups have been read, since DisposeImageInfo goes by this value to
    // decide whether there is anything to release.
    info->present = 1;
    return kErrNone;
}

// The value of present is not reset here, so a second call would run the nine disposals again:
// call it once for each filled record.
VYStatus TImageViewObject::DisposeImageInfo(FPXImageInfo* info) {
    if (info == nullptr || info->present == 0) return kErrNone;
    FPXDisposeFileSourceGroup(&info->fileSource);
    FPXDisposeIntellectualPropertyGroup(&info->intellectualProperty);
    FPXDisposeContentDescriptionGroup(&info->contentDescription);
    FPXDisposeCameraInformationGroup(&info->cameraInformation);
    FPXDisposePerPictureCameraSettingsGroup(&info->perPicture);
    FPXDisposeDigitalCameraCharacterizationGroup(&info->digitalCamera);
    FPXDisposeFilmDescriptionGroup(&info->filmDescription);
    FPXDisposeOriginalDocumentScanDescriptionGroup(&info->originalDocument);
    FPXDisposeScanDevicePropertyGroup(&info->scanDevice);
    return kErrNone;
}

VYStatus TImageViewObject::GetImageObjectICCProfile(char** bytes, int* size) {
    if (bytes == nullptr || size == nullptr) return kErrParam;
    *bytes = nullptr;
    // The pointer is already null at this point, so a caller may test it after a failure; the size
    // is not written on this path.
    if (VYStatus err = OpenOutputImageObject()) return err;
    return fImage->GetICCProfile(1, bytes, size);
}

// ---- Sharpening ----

VYStatus FPXShlb_Filter_GetTotalMFT(UInt32 fullHeight, UInt32 /*fullWidth*/, UInt32 levelHeight, UInt32 levelWidth,
                                    UInt32 viewWidth, UInt32 viewHeight, double* strength) {
    if (strength == nullptr) return kErrParam;
    // The smaller side of the view measures the draw. A side of 0 leaves nothing to divide by, so
    // the default strength is returned.
    const UInt32 m2 = std::min(viewHeight, viewWidth);
    if (m2 == 0) {
        *strength = kVYFPXDefaultSharpening;
        return kErrNone;
    }
    // A level height of 0 counts as the full size (k = 0); the squares are formed in doubles.
    const UInt32 k = levelHeight == 0 ? 0 : fullHeight / levelHeight - (fullHeight / levelHeight ? 1 : 0);
    // Here k is the whole-number reduction less one: full height 4000 and level height 1000 give
    // 3, equal heights give 0, and a level higher than the full image also gives 0.
    const double m1 = std::min(levelHeight, levelWidth);
    const double ratio = (m1 * m1) / (static_cast<double>(m2) * m2);
    // With a level side and view side of 1000 the ratio is 1: k = 0 gives 7 + 6, about 13, and k =
    // 3 gives 2.5 + 7/64 + 6, about 8.61. A level larger than the view raises the ratio and with
    // it the strength.
    double s = (k != 0 ? 2.5 : 0.0) + 7.0 / std::pow(4.0, static_cast<double>(k)) + 6.0 * ratio + 0.0000051 * ratio;
    // Smaller views are sharpened less: at 500 the factor is about 0.5. It nears 1 as the side
    // nears 1000, so the strength makes no visible jump at the limit.
    if (m2 <= 999) s *= 0.94 * std::pow(m2 / 1000.0, 1.097610796626) + 0.06;
    *strength = s;
    return kErrNone;
}

VYStatus MakeEffectSample(OSType effect, float filtering, double strength, VYAtomContainer* sample) {
    if (sample == nullptr) return kErrParam;
    *sample = nullptr;
    // From here on the container belongs to the caller even when a later step fails, which is why
    // DoFilter disposes of it on its error path.
    if (VYStatus err = VYNewAtomContainer(sample)) return err;
    UInt8 what[4], source[4], amount[8], mtf[8];
    StoreBE32(what, effect);
    // This names the source the effect reads and has to match the name RunEffect gives its data
    // source.
    StoreBE32(source, FourCC("srcA"));
    UInt64 bits = 0;
    const double a = filtering;
    // The bits of the double are copied to an integer so that they can be stored big-endian on any
    // host: 1.0 becomes 3F F0 followed by six zero bytes.
    std::memcpy(&bits, &a, 8);
    StoreBE64(amount, bits);
    std::memcpy(&bits, &strength, 8);
    StoreBE64(mtf, bits);
    if (VYStatus err = VYInsertChild(*sample, kParentAtomIsContainer, FourCC("what"), 1, 0, 4, what, nullptr))
        return err;
    if (VYStatus err = VYInsertChild(*sample, kParentAtomIsContainer, FourCC("src "), 1, 0, 4, source, nullptr))
        return err;
    VYInsertChild(*sample, kParentAtomIsContainer, FourCC("acut"), 1, 0, 8, amount, nullptr);
    return VYInsertChild(*sample, kParentAtomIsContainer, FourCC("MTF "), 1, 0, 8, mtf, nullptr);
}

VYStatus TImageViewObject::DoFilter(FPXDrawPlace* dp, float** filtering, double** strength) {
    // Missing values and a filtering close to 0 mean that there is nothing to sharpen, which is a
    // success. These tests precede the one of the draw place, so a null dp passes when no
    // filtering is wanted.
    if (filtering == nullptr || strength == nullptr || *filtering == nullptr || *strength == nullptr) return kErrNone;
    if (FPXShlb_CloseEnough(**filtering, 0.0f, 0.0001f)) return kErrNone;
    if (dp == nullptr) return kErrParam;
    VYAtomContainer sample = nullptr;
    if (VYStatus err = MakeEffectSample(FourCC("shrp"), **filtering, **strength, &sample)) {
        VYDisposeAtomContainer(sample);
        return err;
    }
    // Describes the effect itself as the compressed image: its type is that of the effect and its
    // sides are those of the draw place. The real pixels are described separately in RunEffect.
    ImageDescriptionFields f{};
    f.idSize = 86;
    f.cType = FourCC("shrp");
    f.vendor = FourCC("brnk");
    f.temporalQuality = 512;
    f.spatialQuality = 512;
    f.width = static_cast<int16_t>(dp->width);
    f.height = static_cast<int16_t>(dp->height);
    f.hRes = 0x00480000;
    f.vRes = 0x00480000;
    f.frameCount = 1;
    f.depth = 32;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    VYStatus err = NewImageDescription(f, &desc);
    if (!err) err = RunEffect(sample, desc, dp);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    VYDisposeAtomContainer(sample);
    return err;
}

// The effect is decompressed into the current port, which is made, for the call, a world over the draw place
// itself: the sharpened pixels then go on through the colour operation and into the draw, and the source
// the effect reads is a copy of the draw place's pixels taken before it starts writing.
VYStatus RunEffect(VYAtomContainer sample, ImageDescriptionHandle effect, FPXDrawPlace* dp) {
    if (sample == nullptr || effect == nullptr || dp == nullptr) return kErrParam;
    // The world is laid over the caller's buffer, so the geometry has to be sound first. A row
    // must hold its pixels: 100 pixels of 32 bits need at least 400 bytes. Sizes other than 8 and
    // 32 bits have no world format below.
    if (dp->bufferStart == nullptr || dp->width <= 0 || dp->height <= 0 || dp->rowBytes <= 0 ||
        (dp->pixelSize != 8 && dp->pixelSize != 32) || dp->rowBytes < dp->width * dp->pixelSize / 8)
        return kErrParam;
    // Whole rows are counted, padding included, so the copy has the same layout as the draw place.
    const int32_t dataSize = dp->height * dp->rowBytes;
    std::vector<char> source(dp->bufferStart, dp->bufferStart + dataSize);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(dp->height), static_cast<int16_t>(dp->width)};
    // The world uses the draw place's buffer as its pixels and does not own it: disposing of the
    // world leaves the sharpened result in place.
    VYStatus err = VYNewGWorldFromPtr(&world, dp->pixelSize == 8 ? k8IndexedGrayPixelFormat : k32ARGBPixelFormat,
                                      &bounds, nullptr, nullptr, 0, dp->bufferStart, dp->rowBytes);
    if (err) return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    // The sample is passed below as a bare pointer into its block, so the block must not move
    // until the last call that uses it has returned.
    VYLockContainer(sample);
    ImageSequence seq = 0;
    ImageDescriptionHandle description = nullptr;
    CDSequenceDataSourcePtr data = nullptr;
    err = DecompressSequenceBeginS(&seq, effect, *sample, static_cast<int32_t>(GetHandleSize(sample)), nullptr,
                                   nullptr, nullptr, nullptr, 64, nullptr, 0, 512, nullptr);
    if (!err) {
        ImageDescriptionFields f{};
        f.idSize = 86;
        f.cType = FourCC("raw ");
        // 8-bit pixels are described as depth 40, the same value the importer writes for a depth
        // of 8.
        f.depth = dp->pixelSize == 8 ? 40 : 32;
        f.spatialQuality = 512;
        f.width = static_cast<int16_t>(dp->width);
        f.height = static_cast<int16_t>(dp->height);
        f.hRes = dp->pixMap.hRes ? dp->pixMap.hRes : 0x00480000;
        f.vRes = dp->pixMap.vRes ? dp->pixMap.vRes : 0x00480000;
        f.dataSize = dataSize;
        f.clutID = -1;
        err = NewImageDescription(f, &description);
        if (!err && dp->pixMap.pmTable) err = SetImageDescriptionCTable(description, dp->pixMap.pmTable);
    }
    if (!err)
        err = CDSequenceNewDataSource(seq, &data, FourCC("srcA"), 1, reinterpret_cast<Handle>(description), nullptr,
                                      nullptr);
    // The sequence keeps a pointer to this copy and does not take it over; the vector lives until
    // the function returns, after the sequence has ended.
    if (!err) err = CDSequenceSetSourceData(data, source.data(), dataSize);
    if (!err) err = DecompressSequenceFrameS(seq, *sample, static_cast<int32_t>(GetHandleSize(sample)), 0, nullptr,
                                             nullptr);
    // The teardown runs whether or not a step above failed. The data source goes before its
    // sequence, and the saved port is restored before the world is disposed of, so the current
    // port does not point to a dead world.
    VYUnlockContainer(sample);
    DisposeHandle(reinterpret_cast<Handle>(description));
    if (data) CDSequenceDisposeDataSource(data);
    if (seq) CDSequenceEnd(seq);
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    return err;
}
