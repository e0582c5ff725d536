// The image view: the root storage of a FlashPix file, naming the data object to show and, optionally, the
// transform that made it (region of interest, spatial orientation, filtering, colour twist, contrast). The
// view opens the image object holding the pixels, sums everything up in the spatial info (FPXOverview), and
// reads a rectangle of tiles of one resolution into a draw place, then sharpens it through the host's 'shrp'
// effect and runs one colour operation on it.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/image/flashpix/fpx_basic_object.h"
#include "codecs/image/flashpix/fpx_colour.h"
#include "codecs/image/flashpix/fpx_foundations.h"
#include "codecs/image/flashpix/fpx_image_object.h"
#include "codecs/image/flashpix/fpx_property_set.h"
#include "host/atoms/atom_container.h"
#include "host/icm/image_description.h"

// The image view's class identifier, 56616700-C154-11CE-8553-00AA00A1F95B, as its four compared words.
inline constexpr UInt32 kVYFPXImageViewClassWords[4] = {0x56616700u, 0xC15411CEu, 0x855300AAu, 0x00A1F95Bu};
Boolean FPXIsImageViewClass(const CLSID& id);

// Global Info and data-object description properties.
inline constexpr UInt32 kVYFPXVisibleOutputsID = 0x00010100;   // Global Info: the data objects shown
inline constexpr UInt32 kVYFPXGlobalInfoOtherIDs[3] = {0x00010101, 0x00010102, 0x00010103};
inline constexpr UInt32 kVYFPXDataObjectStatusID = 0x00010100;  // a description: its status word
inline constexpr UInt32 kVYFPXDataObjectTransformID = 0x00010101;  // the transform that made it, or 0
inline constexpr UInt32 kVYFPXTransformInputsID = 0x00010100;  // a transform: its input data objects
// Transform properties.
inline constexpr UInt32 kVYFPXAspectRatioID = 0x10000000;
inline constexpr UInt32 kVYFPXRegionOfInterestID = 0x10000001;
inline constexpr UInt32 kVYFPXFilteringID = 0x10000002;
inline constexpr UInt32 kVYFPXSpatialOrientationID = 0x10000003;
inline constexpr UInt32 kVYFPXColourTwistID = 0x10000004;
inline constexpr UInt32 kVYFPXContrastID = 0x10000005;
inline constexpr double kVYFPXDefaultSharpening = 10.0;
// The longest name a directory entry holds.
inline constexpr size_t kVYFPXDirectoryNameLength = 31;

// The colour operation of a read.
enum FPXColorOperationType : UInt32 {
    kVYFPXColourOpNone = 0,
    kVYFPXColourOpTwistAndContrast = 1,
    kVYFPXColourOpPhotoYCC = 2,
    kVYFPXColourOpPhotoYCCAlpha = 3,
    kVYFPXColourOpPhotoYCCContrast = 4,
    kVYFPXColourOpPhotoYCCAlphaContrast = 5,
    kVYFPXColourOpTwistRGB = 6,
    kVYFPXColourOpTwistPhotoYCC = 7,
    kVYFPXColourOpGreyContrast = 8,
    kVYFPXColourOpGrey32Contrast = 9,
    kVYFPXColourOpRGBContrast = 10,
};

// The image information handed to the components: whether the file has an image-info set, then its nine
// groups. DisposeImageInfo releases what the groups hold.
struct FPXImageInfo {
    UInt32 present;
    FPXFileSourceGroup fileSource;
    FPXIntellectualPropertyGroup intellectualProperty;
    FPXContentDescriptionGroup contentDescription;
    FPXCameraInformationGroup cameraInformation;
    FPXPerPictureCameraSettingsGroup perPicture;
    FPXDigitalCameraCharacterizationGroup digitalCamera;
    FPXFilmDescriptionGroup filmDescription;
    FPXOriginalDocumentScanDescriptionGroup originalDocument;
    FPXScanDevicePropertyGroup scanDevice;
};

class TImageViewObject : public TFPXBasicObject {
public:
    explicit TImageViewObject(TFPX_OLEStorage* root);  // owns the root storage (null: status kErrParam)
    ~TImageViewObject() override;
    TImageViewObject(const TImageViewObject&) = delete;
    TImageViewObject& operator=(const TImageViewObject&) = delete;

    VYStatus GetOverview(FPXOverview* overview);
    VYStatus ReadWholeImageSimple(Rect tileRect, UInt32 resolution, double strength, FPXDrawPlace* dp);
    VYStatus GetImageInfo(FPXImageInfo* info);
    VYStatus DisposeImageInfo(FPXImageInfo* info);
    // The bytes (new[]; the caller deletes them) of the image object's profile 1.
    VYStatus GetImageObjectICCProfile(char** bytes, int* size);

    VYStatus GetColorOperationMethod(FPXColorDescription colour, FPXDrawPlace* dp, FPXColorOperationType* op);
    VYStatus DoColorOperation(FPXColorDescription colour, FPXColorOperationType op, FPXDrawPlace* dp);
    VYStatus DoFilter(FPXDrawPlace* dp, float** filtering, double** strength);

    TFPX_OLEStorage* GetRoot() const { return fRoot; }
    TImageObject* GetImageObject() const { return fImage.get(); }
    const char* GetImageObjectName() const { return fImageName; }
    UInt32 GetSourceNumber() const { return fSourceNumber; }
    UInt32 GetResultNumber() const { return fResultNumber; }
    Handle GetConstantColour() const { return fConstantColour; }

private:
    VYStatus InitPropertySet();
    VYStatus InitTransform();
    VYStatus OpenOutputImageObject();
    VYStatus CopySingle(UInt32 id, Handle* out);
    VYStatus CopySingles(UInt32 id, UInt32 count, Handle* out);

    UInt32 fMode = kVYStorageModeReadExclusive;
    std::unique_ptr<TImageObject> fImage;
    char fImageName[kVYFPXNameBufferSize] = {};
    Handle fAspectRatio = nullptr;   // one single each
    Handle fFiltering = nullptr;
    Handle fStrength = nullptr;      // one double, with the filtering value
    Handle fContrast = nullptr;
    Handle fRegion = nullptr;        // four singles: left, top, width, height
    Handle fOrientation = nullptr;   // sixteen singles
    Handle fTwist = nullptr;         // sixteen singles
    Handle fConstantColour = nullptr;  // three singles
    TFPX_OLEStorage* fRoot = nullptr;
    TFPX_OLEPropertySet* fGlobalInfo = nullptr;
    TFPX_OLEPropertySet* fSourceDesc = nullptr;
    TFPX_OLEPropertySet* fResultDesc = nullptr;
    TFPX_OLEPropertySet* fTransform = nullptr;
    UInt32 fFirstStoreNumber = 1;
    UInt32 fSourceNumber = 0;
    UInt32 fResultNumber = 2;
    Handle fClamp = nullptr;
    Handle fYccTables = nullptr;
    FPXContrastState fContrastState;
};

// The total sharpening strength for a draw of a level of a full image into a view.
VYStatus FPXShlb_Filter_GetTotalMFT(UInt32 fullHeight, UInt32 fullWidth, UInt32 levelHeight, UInt32 levelWidth,
                                    UInt32 viewWidth, UInt32 viewHeight, double* strength);
// The effect sample of a sharpening: 'what', 'src ', 'acut' and 'MTF ' (the two values big-endian doubles).
VYStatus MakeEffectSample(OSType effect, float filtering, double strength, VYAtomContainer* sample);
// Renders the effect over the draw place's pixels (its source 'srcA') through a decompression sequence.
VYStatus RunEffect(VYAtomContainer sample, ImageDescriptionHandle effect, FPXDrawPlace* dp);
