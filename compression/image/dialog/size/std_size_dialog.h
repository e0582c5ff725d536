// The size dialog of the standard image compression component (SCVideoConductSizeDialog): how a video
// frame is cropped, scaled and matted before compression, on three panels with a preview each and a
// summary; its presets and value fields. The dialog's working record is native; the caller's record is
// the stored form of SCVideoSizeSettings.
#pragma once

#include <array>
#include <cstdint>

#include "compression/image/std_image_internal.h"
#include "host/dialogs/dialogs.h"

namespace stdimage::size {

inline constexpr int16_t kSizeDialogID = -19170;
// 1 no source picture, 2 source size, 3 result size (-19068, which the description names, holds the help
// anchor of the compression dialog).
inline constexpr int16_t kSizeStrings = -19067;
inline constexpr int16_t kPresetMenuID = -19170;
inline constexpr int16_t kPanelMenuID = -19169;
inline constexpr int16_t kUnitsMenuID = -19168;
inline constexpr int16_t kItemBase = 2;
inline constexpr int32_t kUnitsPixels = 1;
inline constexpr int32_t kUnitsPercent = 2;
inline constexpr int kMeasurements = 10;

// Measurements in table order: crop left, top, right, bottom, scale width, height, matte left, top,
// right, bottom.
enum Measurement { kCropLeft, kCropTop, kCropRight, kCropBottom, kScaleWidth, kScaleHeight, kMatteLeft,
                   kMatteTop, kMatteRight, kMatteBottom };

struct SizeSettings {
    std::array<int32_t, kMeasurements> units;
    std::array<int32_t, kMeasurements> values;
    RGBColor matteColor;
};
SizeSettings DefaultSizeSettings();
SizeSettings SizeSettingsFromStored(const SCVideoSizeSettings& stored);
void SizeSettingsToStored(const SizeSettings& s, SCVideoSizeSettings* stored);

// Relative item numbers (absolute = kItemBase + relative) of each measurement's field and units pop-up.
inline constexpr int16_t kValueItem[kMeasurements] = {3, 6, 9, 12, 18, 21, 27, 30, 33, 36};
inline constexpr bool kHorizontal[kMeasurements] = {true, false, true, false, true, false, true, false, true, false};
inline constexpr int16_t kPresetItem = 1, kPanelItem = 2, kSwatchItem = 39, kCropPreview = 15, kScalePreview = 24,
                         kMattePreview = 41, kSummaryItem = 44;

struct StdCSizeDialogState {
    uint8_t hasSourcePicture;
    uint8_t dragging;
    int16_t dragOffsetV, dragOffsetH;
    SizeSettings settings;
    int32_t sourceWidth, sourceHeight;
    PicHandle sourcePicture;
    // The source cropped to the current crop: an offscreen world of its pixels, made on demand, discarded
    // when values change. The previews draw it with CopyBits; a picture recorded from it would hold a second
    // copy of the same pixels and be decoded again at every redraw.
    GWorldPtr croppedWorld;
    DialogRef dialog;
    int32_t itemBase;
    StdCGlobals* instance;
    int32_t dialogResult;
};

inline int16_t Abs(const StdCSizeDialogState* s, int16_t relative) {
    return static_cast<int16_t>(s->itemBase + relative);
}

// ---- The dialog (std_size_dialog.cpp) ----
VYStatus StdCVideoConductSizeDialog(StdCGlobals* g, SCVideoSizeSettings* settings, PicHandle sourcePicture);
// The crop in source pixels and the sizes after each step.
struct SizeResult {
    Rect crop;  // left, top, right, bottom cut away, in pixels (as a rectangle's four sides)
    int32_t croppedWidth, croppedHeight, scaledWidth, scaledHeight, resultWidth, resultHeight;
    int32_t matteLeft, matteTop, matteRight, matteBottom;
};
SizeResult ComputeSizes(const SizeSettings& s, int32_t sourceWidth, int32_t sourceHeight);
// The drawing procedure of the crop, scale and matte previews (the cropped picture made when missing).
void SizePreviewUserItem(DialogRef dialog, SInt16 item);

// ---- Presets and fields (std_size_fields.cpp) ----
void ActivatePreset(StdCSizeDialogState* s, bool match);
void CopyValuesIntoSettings(StdCSizeDialogState* s);
void ChangeTypes(StdCSizeDialogState* s, int m);
void SetItemPixelOrPercent(DialogRef dialog, int16_t item, int32_t value, int32_t units);
int32_t GetItemPixelOrPercent(DialogRef dialog, int16_t item, int32_t units);
void SetItemEnable(DialogRef dialog, int16_t item, bool enable);
void SelectPanel(StdCSizeDialogState* s, int16_t panel);
void MatteColorUserItem(DialogRef dialog, SInt16 item);
int32_t ZeroStringSub(StringPtr text, ConstStringPtr key, ConstStringPtr replacement);
// The colour the swatch shows: halfway to white when disabled.
RGBColor SwatchColor(const RGBColor& c, bool disabled);

}  // namespace stdimage::size
