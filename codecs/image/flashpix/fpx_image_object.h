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

// Image-info values: each with its valid flag (1 when the file holds the property); strings, arrays and
// blocks are copies the group owns, released by the group's disposal.
template <class T>
struct FPXInfoValue {
    UInt8 valid;
    T value;
};
using FPXWideStrValue = FPXInfoValue<FPXWideStr>;  // code units with the zero
using FPXLongValue = FPXInfoValue<UInt32>;
using FPXFloatValue = FPXInfoValue<float>;
using FPXDoubleValue = FPXInfoValue<double>;
using FPXFileTimeValue = FPXInfoValue<FILETIME>;
using FPXByteValue = FPXInfoValue<UInt8>;
using FPXLongArrayValue = FPXInfoValue<FPXLongArray>;
using FPXRealArrayValue = FPXInfoValue<FPXRealArray>;
using FPXShortArrayValue = FPXInfoValue<FPXShortArray>;
using FPXWideStrArrayValue = FPXInfoValue<FPXWideStrArray>;
using FPXSizeValue = FPXInfoValue<FPXScannedImageSizeBlock>;  // width, height, the unit in 16 bits

struct FPXFileSourceGroup {  // 0x21000000-0x21000005
    FPXLongValue fileSource, sceneType;
    FPXLongArrayValue creationPath;
    FPXWideStrValue nameManufacturerRelease, userDefinedID;
    FPXFloatValue originalSharpness;
};
struct FPXIntellectualPropertyGroup {  // 0x22000000-0x22000004
    FPXWideStrValue copyright, legalBrokerOriginal, legalBrokerDigital, authorship, notes;
};
struct FPXContentDescriptionGroup {  // 0x23000000-0x2300000F
    FPXLongValue testTarget;
    FPXWideStrValue groupCaption, captionText;
    FPXWideStrArrayValue people, things;
    FPXFileTimeValue date;
    FPXWideStrArrayValue events, places;
    FPXWideStrValue notes;
};
struct FPXCameraInformationGroup {  // 0x24000000-0x24000002
    FPXWideStrValue manufacturer, model, serialNumber;
};
struct FPXPerPictureCameraSettingsGroup {  // 0x25000000-0x25000012
    FPXFileTimeValue captureDate;
    FPXFloatValue exposureTime, fNumber;
    FPXLongValue exposureProgram;
    FPXRealArrayValue brightness;
    FPXFloatValue exposureBias;
    FPXRealArrayValue subjectDistance;
    FPXLongValue meteringMode, sceneIlluminant;
    FPXFloatValue focalLength, maximumAperture;
    FPXLongValue flash;
    FPXFloatValue flashEnergy;
    FPXLongValue flashReturn, backLight;
    FPXRealArrayValue subjectLocation;
    FPXFloatValue exposureIndex;
    FPXLongArrayValue specialEffectsFilter;
    FPXWideStrValue notes;
};
struct FPXDigitalCameraCharacterizationGroup {  // 0x26000000-0x26000008
    FPXLongValue sensingMethod;
    FPXFloatValue focalPlaneXResolution, focalPlaneYResolution;
    FPXLongValue focalPlaneResolutionUnit;
    FPXInfoValue<FPXSpacialFrequencyResponseBlock> spatialFrequency;
    FPXInfoValue<FPXCFA_PatternBlock> cfaPattern;
    FPXWideStrValue spectralSensitivity;
    FPXShortArrayValue isoSpeedRatings;  // the elements the property read, handed over
    FPXInfoValue<FPXOECF_Block> oecf;
};
struct FPXFilmDescriptionGroup {  // 0x27000000-0x27000004
    FPXWideStrValue brand;
    FPXLongValue category;
    FPXSizeValue size;
    FPXByteValue rollNumber, frameNumber;
};
struct FPXOriginalDocumentScanDescriptionGroup {  // 0x29000000-0x29000003
    FPXSizeValue scannedImageSize, documentSize;
    FPXLongValue medium, type;
};
struct FPXScanDevicePropertyGroup {  // 0x28000000-0x2800000A
    FPXWideStrValue manufacturer, model, serialNumber, software;
    FPXDoubleValue softwareRevisionDate;
    FPXWideStrValue serviceBureau, operatorID;
    FPXFileTimeValue scanDate, lastModified;
    FPXFloatValue pixelSize;
};
// Release what a group holds for the values whose valid flags are set, and clear those values' flags.
void FPXDisposeFileSourceGroup(FPXFileSourceGroup* g);
void FPXDisposeIntellectualPropertyGroup(FPXIntellectualPropertyGroup* g);
void FPXDisposeContentDescriptionGroup(FPXContentDescriptionGroup* g);
void FPXDisposeCameraInformationGroup(FPXCameraInformationGroup* g);
void FPXDisposePerPictureCameraSettingsGroup(FPXPerPictureCameraSettingsGroup* g);
void FPXDisposeDigitalCameraCharacterizationGroup(FPXDigitalCameraCharacterizationGroup* g);
void FPXDisposeFilmDescriptionGroup(FPXFilmDescriptionGroup* g);
void FPXDisposeOriginalDocumentScanDescriptionGroup(FPXOriginalDocumentScanDescriptionGroup* g);
void FPXDisposeScanDevicePropertyGroup(FPXScanDevicePropertyGroup* g);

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
    VYStatus GetImageInfo_SourceGroup(FPXFileSourceGroup* g);
    VYStatus GetImageInfo_IntellectualPropGroup(FPXIntellectualPropertyGroup* g);
    VYStatus GetImageInfo_ContentDescriptionGroup(FPXContentDescriptionGroup* g);
    VYStatus GetImageInfo_CameraInformationGroup(FPXCameraInformationGroup* g);
    VYStatus GetImageInfo_PerPictureGroup(FPXPerPictureCameraSettingsGroup* g);
    VYStatus GetImageInfo_DigitalCameraGroup(FPXDigitalCameraCharacterizationGroup* g);
    VYStatus GetImageInfo_FilmDescriptionGroup(FPXFilmDescriptionGroup* g);
    VYStatus GetImageInfo_OriginalDocDescriptionGroup(FPXOriginalDocumentScanDescriptionGroup* g);
    VYStatus GetImageInfo_ScanDevicePropertyGroup(FPXScanDevicePropertyGroup* g);
    static VYStatus AnalizeColor(const BLOB* blob, FPXColorDescription* colour);

    const TSubImageObject* GetCurrentSubImage() const { return fSubImage.get(); }
    UInt32 GetSubImagesCreated() const { return fSubImagesCreated; }
    TFPX_OLEStorage* GetParent() const { return fParent; }
    TFPX_OLEStorage* GetStorage() const { return fStorage; }

private:
    VYStatus MakeCurrent(UInt32 index);
    bool ReadInteger(UInt32 id, UInt32* value);
    bool ReadSingle(UInt32 id, float* value);
    // Each takes the property when the image-info set holds it with a type of that form, else clears the
    // valid flag. A 32-bit value above `above` (compared signed) becomes 0.
    TFPX_OLEProperty* InfoProperty(UInt32 id, UInt16 type1, UInt16 type2 = 0xFFFF);
    void ReadWide(UInt32 id, FPXWideStrValue* v);
    void ReadLong(UInt32 id, FPXLongValue* v, SInt32 above = 0x7FFFFFFF);
    void ReadFloat(UInt32 id, FPXFloatValue* v);
    void ReadDouble(UInt32 id, FPXDoubleValue* v);
    void ReadFileTime(UInt32 id, FPXFileTimeValue* v);
    void ReadByte(UInt32 id, FPXByteValue* v);
    void ReadLongArray(UInt32 id, FPXLongArrayValue* v);
    void ReadRealArray(UInt32 id, FPXRealArrayValue* v);
    void ReadWideArray(UInt32 id, FPXWideStrArrayValue* v);
    void ReadSize(UInt32 id, FPXSizeValue* v);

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
