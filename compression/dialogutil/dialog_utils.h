// The dialog-item utilities of the compression dialogs: numbers shown as text in the system script's
// number format, control values, pop-up menus, enabling, geometry, fonts and sliders with extended
// values. They keep no state; each works on the dialog, item or control it is given, on the caller's
// thread.
//
// Item numbers count from 1. Unless noted "unchecked", an item operation does nothing (and reads 0)
// for an item number outside 1 to the dialog's item count. Kinds are those of host/dialogs/dialogs.h
// with the disabled bit masked off: 0 user item, 4 to 7 controls, 8 static text, 16 editable text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/numbers/number_format.h"
#include "host/core/types.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/ui_services.h"

// ---- Numbers and text ----

// The value with exactly `decimals` places (at most 7; -1 as many as the format allows).
void CDU_ConvertDoubleToString(double value, StringPtr text, int16_t decimals);
// Up to `decimals` places without trailing zeros; none at all when the value is whole in 16.16.
void CDU_ConvertDoubleToStringNoTrailingZeros(double value, StringPtr text, int16_t decimals);
// The number the text gives in the format for `decimals` required places (0 for no number).
double CDU_ConvertStringToDouble(ConstStringPtr text, int16_t decimals);
// The short date form of a date in seconds since 1904.
void CDU_ConvertDateToString(UInt32 date, StringPtr text);
// Replaces every occurrence of key in the text by the replacement (the result cut to 255 characters);
// the number of replacements (0 for an empty key, the text then unchanged).
int32_t CDU_ZeroStringSub(StringPtr text, ConstStringPtr key, ConstStringPtr replacement);

// ---- Item values and texts ----

SInt16 CDU_GetItemValue(DialogRef dialog, SInt16 item);
void CDU_SetItemValue(DialogRef dialog, SInt16 item, SInt16 value);
SInt16 CDU_GetDialogControlValue(DialogRef dialog, SInt16 item);  // unchecked
void CDU_SetDialogControlValue(DialogRef dialog, SInt16 item, SInt16 value);  // unchecked
SInt16 CDU_FlipCheckBoxItem(DialogRef dialog, SInt16 item);  // unchecked; the new value
// Controls (kinds 4 to 7): the title; static and edit texts: the text; other kinds: nothing.
void CDU_GetItemString(DialogRef dialog, SInt16 item, StringPtr text);
void CDU_SetItemString(DialogRef dialog, SInt16 item, ConstStringPtr text);
// An empty text reads 0.0; any other is read with `decimals` required places.
void CDU_GetItemDouble(DialogRef dialog, SInt16 item, double* value, int16_t decimals);
// The value with `decimals` places; with blankSmall an empty text for a magnitude below half a unit of
// the last place (places 0 to 6 only).
void CDU_SetItemDouble(DialogRef dialog, SInt16 item, double value, int16_t decimals, Boolean blankSmall);
void CDU_SetItemDoubleNoTrailingZeros(DialogRef dialog, SInt16 item, double value, int16_t decimals,
                                      Boolean blankSmall);

// ---- Pop-up menus ----

void CDU_GetItemMenuString(DialogRef dialog, SInt16 item, StringPtr text);
void CDU_ReplaceItemMenuItemString(DialogRef dialog, SInt16 item, ConstStringPtr text);
// Selects the first menu item of that text (case and marks count); none: no change.
void CDU_SetItemMenuString(DialogRef dialog, SInt16 item, ConstStringPtr text);
void CDU_MatchItemFromEditItem(DialogRef dialog, SInt16 popupItem, SInt16 textItem);
void CDU_MatchItemStringFromPopupItem(DialogRef dialog, SInt16 textItem, SInt16 popupItem);
// Selects the code's position in the list when its menu item is enabled (or there is no menu).
void CDU_SetItemOSType(DialogRef dialog, SInt16 item, OSType code, const OSType* list, int32_t count);
// The list entry at the control's value; the first entry for a missing item or a value outside the
// list (0 for an empty list).
OSType CDU_GetItemOSType(DialogRef dialog, SInt16 item, const OSType* list, int32_t count);
// Pairs of width and height, signed 32-bit each.
void CDU_SetItemSizes(DialogRef dialog, SInt16 item, int32_t width, int32_t height, const int32_t* pairs,
                      int32_t count, SInt16 defaultValue);
// The pair at the control's value; both 0 for a missing item or an empty list, the first pair for a
// value outside the list.
void CDU_GetItemSizes(DialogRef dialog, SInt16 item, int32_t* width, int32_t* height, const int32_t* pairs,
                      int32_t count);
using CDUMatchProcPtr = bool (*)(const void* element, const void* key);
void CDU_SetItemWithList(DialogRef dialog, SInt16 item, const void* key, const void* first, size_t elementSize,
                         int32_t count, CDUMatchProcPtr match, SInt16 defaultValue);
// Copies the element at the control's value (the first for a value outside the list; nothing for a
// missing item or an empty list).
void CDU_GetItemWithList(DialogRef dialog, SInt16 item, void* element, const void* first, size_t elementSize,
                         int32_t count);
// Menu item i enabled when i <= count and flags[i - 1] is non-zero; a selection left on a disabled item
// moves to the fallback.
void CDU_SetItemMenuItemsEnable(DialogRef dialog, SInt16 item, const uint8_t* flags, int32_t count,
                                SInt16 fallback);
void CDU_SetItemMenuItemEnable(DialogRef dialog, SInt16 item, SInt16 menuItem, Boolean enable);
// Rebuilds the pop-up's menu from the values: -1 a separator, 0 a blank with zeroAsBlank, any other
// value / divisor with `decimals` places put for every "^0" of the template; the maximum follows.
void CDU_SetPopupLegalValues(DialogRef dialog, SInt16 item, const int32_t* values, int32_t count,
                             ConstStringPtr templateText, double divisor, int16_t decimals, Boolean zeroAsBlank,
                             Boolean optionalDecimals);

// ---- Controls, geometry and fonts ----

void CDU_SetItemEnable(DialogRef dialog, SInt16 item, Boolean enable);
SInt16 CDU_GetItemMaximumValue(DialogRef dialog, SInt16 item);
SInt16 CDU_GetItemMinimumValue(DialogRef dialog, SInt16 item);
void CDU_SetItemMaximumValue(DialogRef dialog, SInt16 item, SInt16 value);
void CDU_SetItemMinimumValue(DialogRef dialog, SInt16 item, SInt16 value);
void CDU_SetUserItem(DialogRef dialog, SInt16 item, UserItemProcPtr proc);
void CDU_GetItemBox(DialogRef dialog, SInt16 item, Rect* box);  // unchecked
void CDU_SetItemBox(DialogRef dialog, SInt16 item, const Rect* box);  // unchecked; a control follows
void CDU_SetItemFontStyle(DialogRef dialog, SInt16 item, const ControlFontStyleRec* style);
void CDU_SetItemJustification(DialogRef dialog, SInt16 item, SInt16 justification);
void CDU_SetItemFont(DialogRef dialog, SInt16 item, SInt16 themeFont);
void CDU_SetItemIconRef(DialogRef dialog, SInt16 item, IconRef icon);
// Sets a little-arrows control's value and makes arrowsActionProc its action procedure.
void CDU_SetItemArrowsAction(DialogRef dialog, SInt16 item, SInt16 value);
// Up arrow: one more, not past the maximum; down arrow: one less, not below the minimum.
void arrowsActionProc(VYControlHandle control, SInt16 part);

// ---- Sliders with extended values ----

SInt32 CDU_GetExtendedControlValue(VYControlHandle control);
// Held to the slider's legal values (clamped, then the nearer neighbour, the upper from half-way on);
// in extended mode kept as the extended value (the control's own value steps so that it redraws).
void CDU_SetExtendedControlValue(VYControlHandle control, SInt32 value);
// The array (NewPtr: count, then the values) becomes the slider's, the previous one is disposed, and
// the control's range becomes the first to the last value.
void CDU_SetSliderLegalValues(VYControlHandle control, Ptr legalValues);
