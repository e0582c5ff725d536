// The routines the standard compression dialog's files share: the item setup and refreshes
// (std_dialog_controls.cpp), the item layout operations and drawing, and the reading of decimal fields.
#pragma once

#include <cstdint>

#include "compression/image/dialog/std_dialog_items.h"
#include "compression/image/std_image_internal.h"

namespace stdimage::dialog {

// Absolute item number of item n of the component's items.
inline int16_t At(const StdCGlobals* g, int16_t n) {
    return static_cast<int16_t>(g->itemOffset + n);
}

VYStatus CommonInstall(StdCGlobals* g);
VYStatus BuildMethodsMenu(StdCGlobals* g);
VYStatus BuildColorsMenu(StdCGlobals* g);
void AdjustQuality(StdCGlobals* g);
void AdjustFramesMenu(StdCGlobals* g);
void AdjustFrameDiff(StdCGlobals* g);
void AdjustMultiPass(StdCGlobals* g);
// Takes the compressor's items out of the dialog (their settings into their entry first when asked).
void RemoveCodecItems(StdCGlobals* g, bool keepSettings);

// Removes item base + n, closing the gap it leaves (and shrinking the window by it with resize).
void RemoveItemFromDialog(DialogRef dialog, int16_t base, int16_t n, bool resize);
// Shows or hides item base + n and swaps its vertical place with the listed items.
void SlideItems(DialogRef dialog, int16_t base, int16_t n, bool hide, int16_t count, const int16_t* list);
// Texts of static and edit texts, titles of controls (kinds 4 to 7); other kinds and missing items: nothing.
void GetItemText(DialogRef dialog, int16_t item, Str255 text);
void vySetItemText(DialogRef dialog, int16_t item, ConstStringPtr text);
void DrawGrayishText(DialogRef dialog, int16_t item, ConstStringPtr text);
void DrawGrayBox(DialogRef dialog, int16_t item);
void DrawGrayBoxViaUserItem(DialogRef dialog, int16_t item);
void DrawFrameRate(DialogRef dialog, int16_t item);
void DrawKeyFrames(DialogRef dialog, int16_t item);
void DrawKBytesSec(DialogRef dialog, int16_t item);
void DrawTestImageItem(DialogRef dialog, int16_t item);

// A decimal field's text as 16.16: false for an invalid text (a character other than the leading
// signs, digits and one separator, or a value past the 16.16 range).
bool ReadDecimal(ConstStringPtr text, Fixed* value);

// Item state helpers: enabled (kind bit and control highlight), hidden, a control's value.
void EnableItem(DialogRef dialog, int16_t item, bool enabled);
bool IsItemShown(DialogRef dialog, int16_t item);  // its left edge within 4000
VYControlHandle ItemControl(DialogRef dialog, int16_t item);
// The codec entry the compressor pop-up selects (null when the list is empty).
SCCodecEntry* SelectedEntry(StdCGlobals* g);
int32_t SelectedEntryIndex(StdCGlobals* g);
// Discards the preview and draws it anew (stand-alone dialog only).
void DiscardPreview(StdCGlobals* g);
// The capture panel's channel kept in step (std_panel.cpp): the compressor and qualities, the
// digitizer's qualities when the host has no compression time, everything at the panel's removal.
void PushCompressorToChannel(StdCGlobals* g);
bool DigitizerCompressionTime(StdCGlobals* g, int16_t depth, CodecQ* spatial, CodecQ* temporal);
void PushFinalToChannel(StdCGlobals* g);

// String `index` of 'STR#' -19070.
void DialogString(StdCGlobals* g, int16_t index, Str255 text);

}  // namespace stdimage::dialog
