// The item numbers, resource identifiers and string indexes of the standard compression dialog, shared by
// its resources (std_dialog_resources.h), its life (std_dialog.cpp), its controls (std_dialog_controls.cpp)
// and its events (std_dialog_events.cpp). Items are counted from the instance's itemOffset.
#pragma once

#include <cstdint>

namespace stdimage::dialog {

inline constexpr int16_t kDialogID = -19070;        // 'DLOG' and 'DITL'
inline constexpr int16_t kOptionDialogID = -19071;  // the same, when Option is held as it opens
inline constexpr int16_t kCompressorMenuID = -19071;
inline constexpr int16_t kDepthMenuID = -19070;
inline constexpr int16_t kFrameRateMenuID = -19068;
inline constexpr int16_t kFirstCursorID = -19071;  // -19071 hand, -19070 zoom in, -19069 zoom out, -19068 none
inline constexpr int16_t kDialogStrings = -19070;
inline constexpr int16_t kHelpStrings = -19068;

enum Item : int16_t {
    kItemOK = 1,
    kItemCancel = 2,
    kItemCustom = 3,
    kItemRemoved = 4,
    kItemCompressor = 5,
    kItemDepth = 6,
    kItemSlider = 7,
    kItemSliderFrame = 8,
    kItemSliderLabel = 9,
    kItemBelowSlider = 10,
    kItemPreviewFrame = 11,
    kItemPreviewLabel = 12,
    kItemPreviewBottom = 13,
    kItemPreview = 14,
    kItemFrameRateLabel = 15,
    kItemFrameRate = 16,
    kItemFrameRatePopup = 17,
    kItemKeyFrames = 18,
    kItemKeyFrameRate = 19,
    kItemKeyFramesLabel = 20,
    kItemDataRate = 21,
    kItemDataRateText = 22,
    kItemDataRateUnit = 23,
    kItemDataRateLimits = 24,
    kItemFrameReordering = 25,
    kItemMotionFrame = 26,
    kItemMotionLabel = 27,
    kItemMultiPass = 28,
    kItemSinglePass = 29,
    kItemPassFrame = 30,
    kItemPassLabel = 31,
    kItemHelp = 32,
    // The visible OK and Cancel of the stand-alone dialog (items 1 and 2 are moved out of view by the
    // installation the panel shares): a click on them is an answer of item 1 or 2.
    kItemShownOK = 33,
    kItemShownCancel = 34,
};

// Strings of 'STR#' -19070 (its first seven and 17, 18 are the settings text's).
enum DialogString : int16_t {
    kStrTemporalLabel = 8,
    kStrSpatialLabel = 9,
    kStrPanelTemporalLabel = 10,
    kStrPanelSpatialLabel = 11,
    kStrKeyFramesLabel = 12,
    kStrKilobytes = 13,
    kStrKilobits = 14,
    kStrOptionsTitle = 15,
    kStrFrameRateLabel = 16,
    kStrOwnFrameRate = 19,
    kStrZeroFrameRate = 20,
    kStrFirstFrameRate = 21,
};

}  // namespace stdimage::dialog
