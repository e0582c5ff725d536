// The image object: one FlashPix image's storage with its summary-information, image-contents and (optional)
// image-info property sets and its resolutions. It gives the image's overview, each resolution's
// description, rectangles of a resolution's tiles (through the sub-image of the current resolution and the
// JPEG tile decompressor, both created on demand and kept), and the ICC profile.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/image/flashpix/fpx_basic_object.h"
#include "codecs/image/flashpix/fpx_foundations.h"
#include "codecs/image/flashpix/fpx_jpeg_tiles.h"
#include "codecs/image/flashpix/fpx_property_set.h"
#include "codecs/image/flashpix/fpx_subimage.h"

inline constexpr UInt32 kVYFPXResolutionCountID = 0x01000000;
inline constexpr UInt32 kVYFPXHighestWidthID = 0x01000002;
inline constexpr UInt32 kVYFPXHighestHeightID = 0x01000003;
inline constexpr UInt32 kVYFPXDisplayHeightID = 0x01000004;
inline constexpr UInt32 kVYFPXDisplayWidthID = 0x01000005;
inline constexpr UInt32 kVYFPXDisplayUnitID = 0x01000006;
inline constexpr UInt32 kVYFPXResolutionWidthID = 0x02000000;   // | (index << 16)
inline constexpr UInt32 kVYFPXResolutionHeightID = 0x02000001;  // | (index << 16)
inline constexpr UInt32 kVYFPXResolutionColourID = 0x02000002;  // | (index << 16)
inline constexpr UInt16 kVYFPXChannelOpacity = 0x7FFE;
inline constexpr VYStatus kVYFPXErrNoStorage = -50010;

// Image-info values: each with its valid flag (1 when the file holds the property).
struct FPXWideStrValue {
    UInt8 valid;
    FPXWideStr value;  // a copy the group owns; code units with the zero
};
struct FPXIntellectualPropertyGroup {  // 0x22000000-0x22000004
    FPXWideStrValue copyright, legalBrokerOriginal, legalBrokerDigital, authorship, notes;
};
struct FPXContentDescriptionGroup {  // the 0x23 values; the four lists of names are not reported
    UInt8 testTargetValid;
    UInt32 testTarget;
    FPXWideStrValue groupCaption, captionText;
    UInt8 dateValid;
    FILETIME date;
    FPXWideStrValue notes;
};
struct FPXCameraInformationGroup {  // 0x24000000-0x24000002
    FPXWideStrValue manufacturer, model, serialNumber;
};
// Releases the strings of a group whose valid flags are set.
void FPXDisposeIntellectualPropertyGroup(FPXIntellectualPropertyGroup* g);
void FPXDisposeContentDescriptionGroup(FPXContentDescriptionGroup* g);
void FPXDisposeCameraInformationGroup(FPXCameraInformationGroup* g);

class TImageObject : public TFPXBasicObject {
public:
    TImageObject(TFPX_OLEStorage* parent, const char* name);
    ~TImageObject() override;
    TImageObject(const TImageObject&) = delete;
    TImageObject& operator=(const TImageObject&) = delete;

    VYStatus GetOverView(UInt32* resolutions, UInt32* width, UInt32* height, float* displayWidth,
                         float* displayHeight, UInt32* unit, FPXColorDescription* colour) const;
    VYStatus GetSubImageResDesp(UInt32 index, SubImageResDesp* out);
    VYStatus ReadRectangle(FPXDrawPlace* dp, SubImageResDesp** out, Rect tileRect, UInt32 index,
                           float** constantColour);
    // The profile's bytes (new[]; the caller deletes them) and their number.
    VYStatus GetICCProfile(UInt32 index, char** data, int* size);
    Boolean ImageInfo_Exist() const { return fImageInfo != nullptr; }
    // Each fills its group from the image-info set, property by property; always 0.
    VYStatus GetImageInfo_IntellectualPropGroup(FPXIntellectualPropertyGroup* g);
    VYStatus GetImageInfo_ContentDescriptionGroup(FPXContentDescriptionGroup* g);
    VYStatus GetImageInfo_CameraInformationGroup(FPXCameraInformationGroup* g);
    static VYStatus AnalizeColor(const BLOB* blob, FPXColorDescription* colour);

    const TSubImageObject* GetCurrentSubImage() const { return fSubImage.get(); }
    UInt32 GetSubImagesCreated() const { return fSubImagesCreated; }
    TFPX_OLEStorage* GetParent() const { return fParent; }
    TFPX_OLEStorage* GetStorage() const { return fStorage; }

private:
    VYStatus MakeCurrent(UInt32 index);
    bool ReadInteger(UInt32 id, UInt32* value);
    bool ReadSingle(UInt32 id, float* value);
    void ReadWide(UInt32 id, FPXWideStrValue* v);

    UInt32 fMode = kVYStorageModeReadExclusive;
    UInt32 fResolutions = 0, fWidth = 0, fHeight = 0;
    float fDisplayHeight = 0, fDisplayWidth = 0;
    UInt32 fUnit = 0;
    FPXColorDescription fColour{};
    UInt32 fCurrent = 0;
    std::unique_ptr<TSubImageObject> fSubImage;
    UInt32 fSubImagesCreated = 0;
    TFPX_OLEStorage* fParent = nullptr;
    TFPX_OLEStorage* fStorage = nullptr;
    TFPX_OLEPropertySet* fSummary = nullptr;
    TFPX_OLEPropertySet* fContents = nullptr;
    TFPX_OLEPropertySet* fImageInfo = nullptr;
    std::unique_ptr<TJPEGDECompressor> fDecompressor;
};
