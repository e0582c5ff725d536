// The standard video compression component: its instance record and the routines its selector table
// names (std_video_compression.cpp): the frame, defaults and test image (std_video_frame.cpp), the
// settings container, text and string (std_video_persistence.cpp), the 'scdv' properties and session
// options (std_video_properties.cpp), and the codec information and depth lists the video settings
// dialog shows (std_video_codec_lists.cpp).
#pragma once

#include <cstdint>

#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace stdvideo {

inline constexpr UInt32 kStdVideoCompressionVersion = 0x0003001C;

// String lists of the component's settings text: labels, size words and scaling modes.
inline constexpr int16_t kVideoTextLabelStrings = -18570;
inline constexpr int16_t kVideoSizeStrings = -18565;
inline constexpr int16_t kVideoScalingStrings = -18568;

// Property class of the component and the codec's encoded-frame properties it reads.
inline constexpr OSType kStdVideoPropertyClass = FourCC("scdv");
inline constexpr OSType kCodecPropertyClass = FourCC("imco");

// Scaling modes.
inline constexpr OSType kScaleCleanToClean = FourCC("sc2c");
inline constexpr OSType kScaleProductionToProduction = FourCC("sp2p");
inline constexpr OSType kScaleLetterbox = FourCC("lett");
inline constexpr OSType kScaleTrim = FourCC("trim");
inline constexpr OSType kScaleFit = FourCC("fit ");
inline constexpr OSType kScaleFitNoEnlarge = FourCC("fitn");

// SCCopySettingsAsBKString found no settings to describe, or could not format them.
inline constexpr VYStatus kErrSCSettingsString = -4960;
// An empty or purged test picture.
inline constexpr VYStatus kErrSCNoTestPicture = -1;

// One record per open instance, fields in their documented order.
struct StdVideoGlobals {
    ComponentInstance self;
    ComponentInstance baseInstance;  // the 'scdi'/'imag' instance holding every setting
    ComponentInstance target;
    int32_t sourceWidth;          // 'swdt'
    int32_t sourceHeight;         // 'shgt'
    OSType defaultScalingMode;    // 'dscm'
    uint8_t useClassicDialog;
    int16_t testImageKind;        // 0 none, 1 picture handle (the dialog also knows 2 and 3)
    RefConType testImage;         // the caller's picture, not copied
    Rect testImageFrame;
    Rect testImageRect;
    uint16_t testImageFlags;
    uint8_t testImageChanged;
};

// ---- Frame, defaults, test image (std_video_frame.cpp) ----
VYStatus StdVideo_Open(StdVideoGlobals*, ComponentInstance self);
VYStatus StdVideo_Close(StdVideoGlobals* g, ComponentInstance self);
VYStatus StdVideo_Version(StdVideoGlobals*);
VYStatus StdVideo_Target(StdVideoGlobals* g, ComponentInstance target);
VYStatus StdVideo_CanDo(StdVideoGlobals* g, SInt16 selector);  // std_video_compression.cpp
VYStatus StdVideo_SetTestImagePictHandle(StdVideoGlobals* g, PicHandle picture, Rect* testRect, int16_t flags);
VYStatus StdVideo_SetTestImagePictFile(StdVideoGlobals* g, int16_t refNum, Rect* testRect, int16_t flags);
VYStatus StdVideo_SetTestImagePixMap(StdVideoGlobals* g, PixMapHandle pixMap, Rect* testRect, int16_t flags);
VYStatus StdVideo_RequestSequenceSettings(StdVideoGlobals* g);
VYStatus StdVideo_DefaultPictHandleSettings(StdVideoGlobals* g, PicHandle picture, int16_t motion);
VYStatus StdVideo_DefaultPictFileSettings(StdVideoGlobals* g, int16_t refNum, int16_t motion);
VYStatus StdVideo_DefaultPixMapSettings(StdVideoGlobals* g, PixMapHandle pixMap, int16_t motion);
// Puts the video defaults in place when the base has no spatial or temporal settings yet.
VYStatus CheckSettings(StdVideoGlobals* g);
// The classic settings dialog (dialog/std_video_dialog.cpp): 0 after OK, kErrUserCanceled after Cancel.
VYStatus RunClassicSettingsDialog(StdVideoGlobals* g, int32_t flags);
// What SCRequestSequenceSettings answers for a dialog's status: kSCCancelled (1) for a cancel (-128 as a
// 16-bit status), 0 for accepted settings, and every other failure as it is, so that a caller never
// takes unchanged settings for chosen ones.
VYStatus SequenceSettingsAnswer(VYStatus dialogStatus);

// ---- Settings container, text and string (std_video_persistence.cpp) ----
VYStatus StdVideo_GetSettingsAsText(StdVideoGlobals* g, Handle* text);
VYStatus StdVideo_GetSettingsAsAtomContainer(StdVideoGlobals* g, VYAtomContainer* settings);
VYStatus StdVideo_SetSettingsFromAtomContainer(StdVideoGlobals* g, VYAtomContainer settings);
VYStatus StdVideo_CopySettingsAsBKString(StdVideoGlobals* g, BKStringRef* string);
// The byte-order repairs of values that older writers stored little-endian ('clap': eight fields,
// 'pasp': two), on the values as read big-endian; true when the fields were reversed.
bool RepairOldCleanAperture(uint32_t fields[8]);
bool RepairOldPixelAspect(uint32_t fields[2]);

// ---- Properties and session options (std_video_properties.cpp) ----
VYStatus StdVideo_GetComponentPropertyInfo(StdVideoGlobals* g, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* outType,
                                           ByteCount* outSize, UInt32* outFlags);
VYStatus StdVideo_GetComponentProperty(StdVideoGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                       ByteCount* outSizeUsed);
VYStatus StdVideo_SetComponentProperty(StdVideoGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value);
VYStatus StdVideo_CopyCompressionSessionOptions(StdVideoGlobals* g, ICMCompressionSessionOptions** options);

// The image size after scaling, from 'iwdt', 'ihgt', 'swdt', 'shgt' and 'scam' ('fit ' and 'fitn' fit
// the source into the box keeping its shape; a fitted width is made even). Products are 64-bit.
struct ImageSizeInputs {
    int32_t imageWidth;   // 'iwdt'
    int32_t imageHeight;  // 'ihgt'
    int32_t sourceWidth;  // 'swdt'
    int32_t sourceHeight; // 'shgt'
    OSType scalingMode;   // 'scam'
};
int32_t FittedImageWidth(const ImageSizeInputs& in);
int32_t FittedImageHeight(const ImageSizeInputs& in);
// The display size of a frame of the derived size, aperture and spacing: (width numerator x horizontal
// spacing) / (width denominator x vertical spacing), and the aperture's height; 64-bit products, a zero
// denominator gives 0.
struct DisplayInputs {
    int32_t width;   // 'derw'
    int32_t height;  // 'derh'
    uint32_t hSpacing, vSpacing;  // 'derp'
    uint32_t widthN, widthD, heightN, heightD;  // 'derc' size fields
};
void DerivedDisplaySize(const DisplayInputs& in, int32_t* displayWidth, int32_t* displayHeight);

// ---- Codec information and depth lists (std_video_codec_lists.cpp) ----

// One entry of a codec information list (native; the list is a handle of packed entries, no count).
struct StdVideoCodecInfoEntry {
    Component component;
    CodecType codecType;
    uint8_t name[32];  // length-prefixed, at most 31 characters
    uint32_t formatFlags;
    uint32_t compressFlags;
    Handle extra;  // none when built; disposed with the list
    OSType manufacturer;
    uint32_t options;  // first word of the component's public 'ccop' 1; 0 without one
};
using StdVideoCodecInfoList = Handle;

inline size_t CodecInfoListCount(StdVideoCodecInfoList list) {
    return list && *list ? static_cast<size_t>(GetHandleSize(list)) / sizeof(StdVideoCodecInfoEntry) : 0;
}

VYStatus stdVideo_GetCodecInfoList(ComponentInstance settings, Handle typeFilter, StdVideoCodecInfoList* list);
VYStatus stdVideo_BuildCodecInfoList(ComponentInstance settings, Handle typeFilter, StdVideoCodecInfoList* list);
void stdVideo_DisposeCodecInfoList(StdVideoCodecInfoList list);
VYStatus doGetCodecInfo(Component codec, OSType resourceType, SInt16 resourceID, void* refCon, Handle* resource);
// The depths a codec compresses from (format flags under 0x77F) and each one's name index in string
// list -19071 (depth 0: a special item). The arrays come from the process heap (std::free them).
VYStatus stdVideo_GetCodecDepthList(uint32_t formatFlags, Boolean includeSpecial, uint32_t** depths,
                                    uint32_t** stringIndexes, uint32_t* count, uint32_t* defaultDepth);

}  // namespace stdvideo
