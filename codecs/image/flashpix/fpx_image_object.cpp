#include "codecs/image/flashpix/fpx_image_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/core/status.h"

namespace {

UInt32 LE32(const UInt8* b) {
    return UInt32{b[0]} | (UInt32{b[1]} << 8) | (UInt32{b[2]} << 16) | (UInt32{b[3]} << 24);
}

TFPX_OLEPropertySet* OpenSet(TFPX_OLEStorage* storage, const char* name, UInt32 mode) {
    TFPX_OLEPropertySet* set = nullptr;
    if (!storage->OpenPropertySet(GUID{}, name, &set, mode) || set == nullptr) return nullptr;
    if (!set->Init()) {
        delete set;
        return nullptr;
    }
    return set;
}

}  // namespace

TImageObject::TImageObject(TFPX_OLEStorage* parent, const char* name) : fParent(parent) {
    if (name == nullptr || parent == nullptr) {
        SetConstructorFlag(kErrParam);
        return;
    }
    if (!parent->OpenStorage(name, &fStorage, fMode) || fStorage == nullptr || fStorage->GetStorage() == nullptr) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    char setName[kVYFPXNameBufferSize];
    GetSummaryInfoName(setName);
    fSummary = OpenSet(fStorage, setName, fMode);
    GetImageContentName(setName);
    fContents = OpenSet(fStorage, setName, fMode);
    if (fSummary == nullptr || fContents == nullptr) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    GetImageInfoName(setName);
    fImageInfo = OpenSet(fStorage, setName, fMode);  // may be absent
    if (!ReadInteger(kVYFPXResolutionCountID, &fResolutions) || !ReadInteger(kVYFPXHighestWidthID, &fWidth) ||
        !ReadInteger(kVYFPXHighestHeightID, &fHeight)) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    if (!ReadSingle(kVYFPXDisplayHeightID, &fDisplayHeight) || !ReadSingle(kVYFPXDisplayWidthID, &fDisplayWidth)) {
        fDisplayHeight = fDisplayWidth = 0;
        fUnit = 0;
    } else if (!ReadInteger(kVYFPXDisplayUnitID, &fUnit)) {
        fUnit = 0;
    }
    const UInt32 r = std::max(GetStepsInto64(fHeight, nullptr), GetStepsInto64(fWidth, nullptr));
    TFPX_OLEProperty* p = nullptr;
    if (r > 0xFF || !fContents->GetProperty((r << 16) | kVYFPXResolutionColourID, &p) || p == nullptr) {
        delete p;
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    const VYStatus err = AnalizeColor(p->GetPropType() == kVY_VT_BLOB ? static_cast<BLOB*>(*p) : nullptr, &fColour);
    delete p;
    if (err) SetConstructorFlag(err);
}

TImageObject::~TImageObject() {
    fSubImage.reset();
    fDecompressor.reset();
    delete fImageInfo;
    delete fContents;
    delete fSummary;
    delete fStorage;
}

bool TImageObject::ReadInteger(UInt32 id, UInt32* value) {
    TFPX_OLEProperty* p = nullptr;
    if (fContents == nullptr || !fContents->GetProperty(id, &p) || p == nullptr) {
        delete p;
        return false;
    }
    *value = static_cast<UInt32>(static_cast<unsigned long>(*p));
    delete p;
    return true;
}

bool TImageObject::ReadSingle(UInt32 id, float* value) {
    TFPX_OLEProperty* p = nullptr;
    if (fContents == nullptr || !fContents->GetProperty(id, &p) || p == nullptr) {
        delete p;
        return false;
    }
    *value = static_cast<float>(*p);
    delete p;
    return true;
}

VYStatus TImageObject::AnalizeColor(const BLOB* blob, FPXColorDescription* colour) {
    if (blob == nullptr || colour == nullptr || blob->pBlobData == nullptr || blob->cbSize < 8) return kErrParam;
    const UInt32 n = LE32(blob->pBlobData + 4);
    if (n < 1 || n > 4 || blob->cbSize != 8 + 4 * n) return kVYFPXErrNoColourOperation;
    UInt32 spaceFlag[4], space[4], colourFlag[4], channel[4];
    for (UInt32 i = 0; i < n; ++i) {
        const UInt32 w = LE32(blob->pBlobData + 8 + 4 * i);
        spaceFlag[i] = (w >> 31) & 1;
        space[i] = (w >> 16) & 0x7FFF;
        colourFlag[i] = (w >> 15) & 1;
        channel[i] = w & 0x7FFF;
    }
    OSType code = 0;
    UInt8 flag = 0;
    switch (n) {
        case 1:
            if (colourFlag[0]) return kVYFPXErrNoColourOperation;
            if (space[0] == 1 && channel[0] == 0)
                code = 8;
            else if (space[0] == 0 && channel[0] == kVYFPXChannelOpacity)
                code = kVYFPXColour8Alpha;
            else
                return kVYFPXErrNoColourOperation;
            break;
        case 2:
            if (space[0] != 1 || space[1] != 1 || !colourFlag[0] || colourFlag[1] || channel[0] != 0 ||
                channel[1] != kVYFPXChannelOpacity)
                return kVYFPXErrNoColourOperation;
            code = kVYFPXColourGreyAlpha;
            flag = static_cast<UInt8>(spaceFlag[0]);
            break;
        case 3:
            if (space[0] != space[1] || space[1] != space[2] || spaceFlag[0] != spaceFlag[1] ||
                spaceFlag[1] != spaceFlag[2] || colourFlag[0] || colourFlag[1] || colourFlag[2] || channel[0] != 0 ||
                channel[1] != 1 || channel[2] != 2)
                return kVYFPXErrNoColourOperation;
            if (space[0] == 2)
                code = kVYFPXColourPhotoYCC;
            else if (space[0] == 3)
                code = 24;
            else
                return kVYFPXErrNoColourOperation;
            flag = static_cast<UInt8>(spaceFlag[0]);
            break;
        default:
            if (space[0] != space[1] || space[1] != space[2] || spaceFlag[0] != spaceFlag[1] ||
                spaceFlag[1] != spaceFlag[2] || !colourFlag[0] || !colourFlag[1] || !colourFlag[2] || colourFlag[3] ||
                channel[0] != 0 || channel[1] != 1 || channel[2] != 2 || channel[3] != kVYFPXChannelOpacity)
                return kVYFPXErrNoColourOperation;
            if (space[0] == 2)
                code = kVYFPXColourPhotoYCCA;
            else if (space[0] == 3)
                code = kVYFPXColourRGBA;
            else
                return kVYFPXErrNoColourOperation;
            flag = static_cast<UInt8>(spaceFlag[0]);
            break;
    }
    colour->colorType = code;
    colour->flag = flag;
    colour->depth = (code == 8 || code == kVYFPXColour8Alpha) ? 8 : (code == 24 || code == kVYFPXColourPhotoYCC) ? 24 : 32;
    colour->hasAlpha = (code == 8 || code == 24 || code == kVYFPXColourPhotoYCC) ? 0 : 1;
    return kErrNone;
}

VYStatus TImageObject::GetOverView(UInt32* resolutions, UInt32* width, UInt32* height, float* displayWidth,
                                   float* displayHeight, UInt32* unit, FPXColorDescription* colour) const {
    if (resolutions) *resolutions = fResolutions;
    if (width) *width = fWidth;
    if (height) *height = fHeight;
    if (displayWidth) *displayWidth = fDisplayWidth;
    if (displayHeight) *displayHeight = fDisplayHeight;
    if (unit) *unit = fUnit;
    if (colour) *colour = fColour;
    return kErrNone;
}

VYStatus TImageObject::GetSubImageResDesp(UInt32 index, SubImageResDesp* out) {
    if (out == nullptr) return kErrParam;
    *out = SubImageResDesp{0, 0, {24, 0, 0, 24}};
    if (index > 0xFF) return kVYFPXErrMissing;
    if (!ReadInteger(kVYFPXResolutionWidthID | (index << 16), &out->width) ||
        !ReadInteger(kVYFPXResolutionHeightID | (index << 16), &out->height))
        return kVYFPXErrMissing;
    TFPX_OLEProperty* p = nullptr;
    if (fContents == nullptr || !fContents->GetProperty(kVYFPXResolutionColourID | (index << 16), &p) || p == nullptr) {
        delete p;
        return kVYFPXErrMissing;
    }
    const VYStatus err =
        AnalizeColor(p->GetPropType() == kVY_VT_BLOB ? static_cast<BLOB*>(*p) : nullptr, &out->colour);
    delete p;
    return err;
}

VYStatus TImageObject::MakeCurrent(UInt32 index) {
    if (fDecompressor) fDecompressor->Reset();
    if (fSubImage && fCurrent == index) return kErrNone;
    fSubImage.reset();
    SubImageResDesp d{};
    if (VYStatus err = GetSubImageResDesp(index, &d)) return err;
    auto sub = std::unique_ptr<TSubImageObject>(new (std::nothrow) TSubImageObject(fStorage, index, d));
    if (!sub) return kErrMemFull;
    if (VYStatus err = sub->GetConstructorFlag()) return err;
    ++fSubImagesCreated;
    if (VYStatus err = sub->InitlizeTileMessageSet()) return err;
    if (!fDecompressor) {
        auto jpeg = std::unique_ptr<TJPEGDECompressor>(new (std::nothrow) TJPEGDECompressor(fContents));
        if (!jpeg) return kErrMemFull;
        if (VYStatus err = jpeg->GetConstructorFlag()) return err;
        fDecompressor = std::move(jpeg);
    }
    fSubImage = std::move(sub);
    fCurrent = index;
    return fSubImage->SetAliasDecompressor(fDecompressor.get());
}

VYStatus TImageObject::ReadRectangle(FPXDrawPlace* dp, SubImageResDesp** out, Rect rect, UInt32 index,
                                     float** constant) {
    if (VYStatus err = MakeCurrent(index)) return err;
    return fSubImage->ReadTiles(dp, out, rect, constant);
}

VYStatus TImageObject::GetICCProfile(UInt32 index, char** data, int* size) {
    if (data == nullptr || size == nullptr) return kErrParam;
    *data = nullptr;
    *size = 0;
    if (fStorage == nullptr) return kVYFPXErrNoStorage;
    char name[kVYFPXNameBufferSize];
    GetICCProfileName(name, static_cast<SInt32>(index));
    TFPX_OLEStream* s = nullptr;
    if (!fStorage->OpenStream(name, &s, fMode) || s == nullptr) return kVYFPXErrMissing;
    std::unique_ptr<TFPX_OLEStream> held(s);
    // The whole count, as far as the stream holds it.
    TMS_OLEStream* raw = s->GetStream();
    UInt32 length = 0, read = 0;
    UInt8 count[4];
    if (raw == nullptr || raw->GetLengthInBytes(&length) < 0 || raw->Seek(0, 0, nullptr) != 0 ||
        raw->Read(count, 4, &read) < 0 || read != 4)
        return kVYFPXErrMissing;
    const UInt32 n = LE32(count);
    if (n > length - 4 || n > 0x7FFFFFFF) return kVYFPXErrMissing;
    char* bytes = new (std::nothrow) char[n ? n : 1];
    if (bytes == nullptr) return kErrMemFull;
    if (n > 0 && (raw->Read(bytes, n, &read) < 0 || read != n)) {
        delete[] bytes;
        return kVYFPXErrMissing;
    }
    *data = bytes;
    *size = static_cast<int>(n);
    return kErrNone;
}

void TImageObject::ReadWide(UInt32 id, FPXWideStrValue* v) {
    TFPX_OLEProperty* p = nullptr;
    if (fImageInfo == nullptr || !fImageInfo->GetProperty(id, &p) || p == nullptr ||
        p->GetPropType() != kVY_VT_LPWSTR) {
        delete p;
        v->valid = 0;
        return;
    }
    const FPXWideStr s = static_cast<FPXWideStr>(*p);
    delete p;
    if (s.ptr == nullptr) {  // no memory for the copy: reported as absent
        v->valid = 0;
        return;
    }
    v->value = s;
    v->valid = 1;
}

VYStatus TImageObject::GetImageInfo_IntellectualPropGroup(FPXIntellectualPropertyGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadWide(0x22000000, &g->copyright);
    ReadWide(0x22000001, &g->legalBrokerOriginal);
    ReadWide(0x22000002, &g->legalBrokerDigital);
    ReadWide(0x22000003, &g->authorship);
    ReadWide(0x22000004, &g->notes);
    return kErrNone;
}

VYStatus TImageObject::GetImageInfo_ContentDescriptionGroup(FPXContentDescriptionGroup* g) {
    if (g == nullptr) return kErrNone;
    TFPX_OLEProperty* p = nullptr;
    g->testTargetValid = 0;
    if (fImageInfo && fImageInfo->GetProperty(0x23000000, &p) && p) {
        g->testTarget = static_cast<UInt32>(static_cast<unsigned long>(*p));
        g->testTargetValid = 1;
    }
    delete p;
    ReadWide(0x23000002, &g->groupCaption);
    ReadWide(0x23000003, &g->captionText);
    p = nullptr;
    g->dateValid = 0;
    if (fImageInfo && fImageInfo->GetProperty(0x2300000A, &p) && p && p->GetPropType() == kVY_VT_FILETIME) {
        g->date = static_cast<tagFILETIME>(*p);
        g->dateValid = 1;
    }
    delete p;
    ReadWide(0x2300000F, &g->notes);
    return kErrNone;
}

VYStatus TImageObject::GetImageInfo_CameraInformationGroup(FPXCameraInformationGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadWide(0x24000000, &g->manufacturer);
    ReadWide(0x24000001, &g->model);
    ReadWide(0x24000002, &g->serialNumber);
    return kErrNone;
}

namespace {
void DisposeWide(FPXWideStrValue* v) {
    if (v->valid) DelocateFPXWideStr(&v->value);
}
}  // namespace

void FPXDisposeIntellectualPropertyGroup(FPXIntellectualPropertyGroup* g) {
    DisposeWide(&g->copyright);
    DisposeWide(&g->legalBrokerOriginal);
    DisposeWide(&g->legalBrokerDigital);
    DisposeWide(&g->authorship);
    DisposeWide(&g->notes);
}
void FPXDisposeContentDescriptionGroup(FPXContentDescriptionGroup* g) {
    DisposeWide(&g->groupCaption);
    DisposeWide(&g->captionText);
    DisposeWide(&g->notes);
}
void FPXDisposeCameraInformationGroup(FPXCameraInformationGroup* g) {
    DisposeWide(&g->manufacturer);
    DisposeWide(&g->model);
    DisposeWide(&g->serialNumber);
}
