// The video compression settings dialog of the standard video compression component: its record, item
// numbers and resources, and the routines its three files share: the dialog's life, events and
// validation (std_video_dialog.cpp), the compressor and motion controls (std_video_dialog_controls.cpp)
// and the preview (std_video_dialog_preview.cpp).
#pragma once

#include <cstdint>

#include "compression/video/std_video_internal.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"

namespace stdvideo::dialog {

inline constexpr int16_t kVideoDialogID = -19158;  // 'DLOG' and 'DITL'
inline constexpr int16_t kCompressorMenuID = -18548;
inline constexpr int16_t kFrameRateMenuID = -18545;
inline constexpr int16_t kOptimisationMenuID = -18544;
inline constexpr int16_t kDepthMenuID = -18543;
inline constexpr int16_t kSpareMenuA = -18542;
inline constexpr int16_t kTrimmedMenuID = -18541;  // its first item is dropped
inline constexpr int16_t kSpareMenuB = -18539;
inline constexpr int16_t kDepthNameStrings = -19071;
inline constexpr int16_t kQualityTitleStrings = -19070;  // 9 spatial, 8 temporal
inline constexpr int16_t kSpatialTitleIndex = 9;
inline constexpr int16_t kTemporalTitleIndex = 8;
inline constexpr int16_t kHelpAnchorStrings = -19068;
inline constexpr int16_t kFirstCursorID = -19071;  // pan, zoom in, zoom out, zoom limit

// Item numbers.
enum : int16_t {
    kItemOK = 1,
    kItemCancel = 2,
    kItemParking = 4,
    kItemHiddenAtStart = 5,
    kItemHelp = 6,
    kItemCompressor = 9,
    kItemFrameRatePopup = 11,
    kItemFrameRate = 12,
    kItemFrameRateUnit = 13,
    kItemKeyAuto = 15,
    kItemKeyEvery = 16,
    kItemKeyAll = 17,
    kItemKeyInterval = 18,
    kItemReordering = 20,
    kItemRateAuto = 24,
    kItemRateRestrict = 25,
    kItemDataRate = 26,
    kItemOptimisation = 29,
    kItemDepthLabel = 32,
    kItemDepth = 33,
    kItemQuality = 34,
    kItemQualityFrame = 40,
    kItemQualityTitle = 41,
    kItemEncodingLabel = 42,
    kItemMultiPass = 43,
    kItemSinglePass = 44,
    kItemCodecAnchor = 45,
    kItemOptions = 46,
    kItemPairFrame = 47,
    kItemPreview = 50,
    kItemCount = 51,
};

// The frame-rate pop-up's items (frames per second x 1000; -1 a separator; the last the custom rate).
inline constexpr int kFrameRateItems = 15;
extern const int32_t gStdVideoFrameRateList[kFrameRateItems];

struct ZoomSize {
    int16_t height, width;
};

// One run of the dialog, on the stack of stdVideo_ConductClassicSettingsDialog.
struct StdVideoDialogRecord {
    StdVideoGlobals* instance;
    uint8_t done;
    uint8_t cancelled;
    uint32_t preferences;  // 'pref'
    StdVideoCodecInfoList codecList;
    uint8_t motionEnabled;
    uint8_t qualityEnabled;
    uint8_t sliderShowsTemporal;
    uint32_t motionFlags;
    uint32_t compressorFlags;
    uint32_t* depthValues;  // the depth of each depth pop-up item (process heap)
    int32_t depthCount;
    int32_t defaultDepth;
    ComponentInstance codecItemsInstance;
    int16_t codecItemsResFile;
    int16_t codecItemsOffset;  // items before the compressor's own; 0 without them
    uint32_t temporalQuality;
    uint32_t spatialQuality;
    // The preview.
    int16_t zoomIndex;
    int16_t zoomCount;
    ZoomSize zoomSizes[10];
    Rect imageRect;
    Rect worldRect;
    Rect visibleRect;
    Rect previewRect;
    Rect destRect;
    int16_t worldWidth, worldHeight;
    Rect shownRect;
    int32_t previewHeight, previewWidth;
    GWorldPtr testWorld;
    GWorldPtr previewWorld;
    Handle previewData;
    Handle previewDescription;
    uint8_t previewReady;
    Handle panCursor, zoomInCursor, zoomOutCursor, zoomLimitCursor;
};

// motionFlags and compressorFlags.
inline constexpr uint32_t kMotionTemporal = 0x2;
inline constexpr uint32_t kMotionReorderingAllowed = 0x4;
inline constexpr uint32_t kMotionRateConstrained = 0x8;
inline constexpr uint32_t kMotionOptimisationAllowed = 0x10;
inline constexpr uint32_t kMotionSinglePassExcludesLimits = 0x10000;
inline constexpr uint32_t kMotionAutoRateExcludesLimits = 0x20000;
inline constexpr uint32_t kCompressorQualityGroup = 0x3;
inline constexpr uint32_t kCompressorEncodingGroup = 0x8;
inline constexpr uint32_t kCompressorOptionsButton = 0x10;
inline constexpr uint32_t kCompressorRateLocksQuality = 0x10000;

// Compress flags and options words of the codec list's entries.
inline constexpr uint32_t kCodecTemporal = 0x400;
inline constexpr uint32_t kCodecReorders = 0x80000;
inline constexpr uint32_t kCodecMultiPass = 0x100000;
inline constexpr uint32_t kCodecRateConstrained = 0x800000;
inline constexpr uint32_t kOptionNoQuality = 0x1;
inline constexpr uint32_t kOptionOptimisation = 0x8;
inline constexpr uint32_t kOptionSinglePassNoLimits = 0x10;
inline constexpr uint32_t kOptionRateLocksQuality = 0x20;
inline constexpr uint32_t kOptionAutoRateNoLimits = 0x40;
inline constexpr uint32_t kOptionMultiPassDefault = 0x80;
inline constexpr uint32_t kOptionAutoRateDefault = 0x100;
inline constexpr uint32_t kOptionHighSpatialDefault = 0x200;
inline constexpr uint32_t kOptionHighTemporalDefault = 0x400;
inline constexpr uint32_t kOptionDepth24Default = 0x800;

inline StdVideoDialogRecord* RecordOf(DialogRef dialog) {
    return dialog ? reinterpret_cast<StdVideoDialogRecord*>(GetWRefCon(GetDialogWindow(dialog))) : nullptr;
}

// ---- The dialog's life (std_video_dialog.cpp) ----
VYStatus stdVideo_ConductClassicSettingsDialog(StdVideoGlobals* g);
VYStatus stdVideo_ConductFerriteSettingsDialog(StdVideoGlobals* g);
// Shown: the dialog has the item, its box's left edge is within 4000 and it is not hidden.
bool IsItemShown(DialogRef dialog, int16_t item);
// Offsets are points: vertical in the high 16 bits, horizontal in the low.
void HideItemsList(DialogRef dialog, int16_t count, const int16_t* items);
void SlideItemsList(DialogRef dialog, int32_t offset, int16_t count, const int16_t* items);
void SlideItems(DialogRef dialog, int32_t offset, int16_t count, int16_t first);
inline constexpr int32_t VerticalOffset(int16_t dv) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(dv)) << 16);
}
inline constexpr int32_t HorizontalOffset(int16_t dh) {
    return static_cast<int32_t>(static_cast<uint16_t>(dh));
}
void SelectItemText(DialogRef dialog, int16_t item);
// The codec list entry the compressor pop-up selects (null without one).
StdVideoCodecInfoEntry* SelectedEntry(DialogRef dialog);

// ---- Controls (std_video_dialog_controls.cpp) ----
void SelectInitialCompressor(DialogRef dialog);
void ConfigureMotionSettingsControls(DialogRef dialog);
void ConfigureCompressorSettingsControls(DialogRef dialog);
void LoadMotionSettings(StdVideoGlobals* g, DialogRef dialog);
void LoadCompressorSettings(StdVideoGlobals* g, DialogRef dialog);
void StoreCompressorSettings(StdVideoGlobals* g, DialogRef dialog);
void EnableMotionSettingControls(DialogRef dialog);
void AdjustMotionSettingsConstraints(DialogRef dialog);
void AdjustCompressorSettingsConstraints(DialogRef dialog);
void ApplyQualitySliderRule(DialogRef dialog);
void NewCompressorChosen(StdVideoGlobals* g, DialogRef dialog);
void FrameRatePopupChosen(DialogRef dialog);
void KeyFrameItemHit(DialogRef dialog, int16_t item);
void DataRateItemHit(DialogRef dialog, int16_t item);
void EncodingPassItemHit(DialogRef dialog, int16_t item);
void RunCodecOptionsSettingsDialog(DialogRef dialog, int32_t index);
// Removes the compressor's own items from the dialog (closing its instance and resource file).
void RemoveCodecItems(DialogRef dialog);
// The frame duration of a rate-constrained compressor's defaults at a frame rate (16.16).
int32_t DefaultFrameDuration(Fixed frameRate);

// ---- Preview (std_video_dialog_preview.cpp) ----
void SetUpZoomSteps(StdVideoGlobals* g, DialogRef dialog);
void stdVideo_ZoomRects(StdVideoGlobals* g, DialogRef dialog, int32_t centre);
void ForceScaleAroundCrop(StdVideoDialogRecord* r);
VYStatus CreateTestImage(StdVideoGlobals* g, DialogRef dialog);
void DrawTestImage(DialogRef dialog, Boolean eraseFirst);
void UpdateTestImage(DialogRef dialog, Boolean eraseFirst);
void DrawPreviewAsUserItem(DialogRef dialog, SInt16 item);
void DisposePreviewBuffers(StdVideoDialogRecord* r, bool testWorldToo);
void SetPreviewCursor(DialogRef dialog, const EventRecord* event);
void PreviewMouseDown(DialogRef dialog, const EventRecord* event);

}  // namespace stdvideo::dialog
