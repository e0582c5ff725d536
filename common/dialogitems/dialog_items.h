// Dialog item routines of the effect framework's parameter dialog, which the sequence grabber's panels
// and the compression dialogs call too: texts and numbers put into items and read back, the modifier
// keys, the number-entry key filter, the 32-bit values of extended sliders, and the conversions between
// a parameter's value atom and what its items show.
//
// Every item number is checked against the dialog's item count first: an item beyond it (or below 1) is
// left alone. Texts are length-prefixed, at most 255 characters.
#pragma once

#include "common/dialogitems/parameter_description.h"
#include "common/numbers/number_format.h"
#include "host/core/types.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"

// The base effect component's string list of labels (2: the colon text appended to labels).
inline constexpr SInt16 kVYDialogItemStrings = -18911;
inline constexpr SInt16 kVYDialogColonString = 2;

// Modifier flags of vyGetModKeys.
inline constexpr UInt16 kVYModCommand = 0x100;
inline constexpr UInt16 kVYModShift = 0x200;
inline constexpr UInt16 kVYModOption = 0x800;
inline constexpr UInt16 kVYModControl = 0x1000;
inline constexpr UInt16 kVYModButton = 0x80;

// The number-entry dialog's field, which the key filter reads.
inline constexpr SInt16 kVYNumberEntryField = 6;

// ---- Texts and numbers ----

// Appends the colon text (string 2 of list kVYDialogItemStrings of the base effect component, ":"
// when that is not there) to text in place; the result is cut at 255 characters.
void vyAppendColonString(StringPtr text);
// Optionally appends the colon text to text (in place, cut at 255), then: static and editable text
// items get the text, control items (buttons, check boxes, radio buttons, pop-ups) take it as their
// title, other items nothing.
void vySetItemText(DialogRef dialog, SInt16 item, StringPtr text, Boolean appendColon);
// The text of a static or editable text item, or a control item's title; other items leave text as it is.
void GetItemText(DialogRef dialog, SInt16 item, Str255 text);
// The number as decimal text, the item's key script set to prefer Roman when it is a control.
void vySetItemNumber(DialogRef dialog, SInt16 item, SInt32 number);
// A 16.16 value as text in the canonical format for the decimals (0 is "0"), preferring Roman script.
void vySetItemFixed(DialogRef dialog, SInt16 item, Fixed value, SInt16 decimals);

// The modifier flags from the keyboard map (keys 55 command, 56 shift, 58 option, 59 control) and the
// mouse button.
UInt16 vyGetModKeys();

// Sets an item's control value: with extended data the value is clamped to its 32-bit minimum and
// maximum and kept there, and when it changed the control's own value steps by one (back to its minimum
// from its maximum) so the control redraws; without, the control's value takes the low 16 bits.
void SetItemCtlValue(DialogRef dialog, SInt16 item, SInt32 value);

// User-item drawing: the length-prefixed text at the window's reference value, drawn wrapped into the
// item's rectangle with the theme's system font.
void DrawStaticText(DialogRef dialog, SInt16 item);

// The number-entry dialog's filter: key-down and auto-key events without the command key pass to the
// standard filter when the key is a control character (3, 8, 9, 13, 27, 127), an arrow, function or
// editing key (key codes 99, 115, 116, 118-126), a byte of a character of several bytes, a digit or
// ordinary punctuation; any other key beeps and is dropped (item hit 0, handled). Other events go to the
// standard filter.
Boolean NumberKeyFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit);

// ---- Extended control values ----

// The 32-bit minimum, maximum and value of an extended slider (its record's extended flag set), else the
// control's own.
SInt32 GetExtendedControlMin(VYControlHandle control);
SInt32 GetExtendedControlMax(VYControlHandle control);
SInt32 GetExtendedControlValue(VYControlHandle control);
// With a list of allowed values the value is clamped to its first and last entries and, strictly between
// two neighbours a and b, becomes b when it is at least a + (b - a) / 2, else a. Extended: kept in the
// record, the control's own value stepped so it redraws; otherwise the control's value takes the low 16
// bits. kErrParam for no control.
VYStatus SetExtendedControlValue(VYControlHandle control, SInt32 value);

// ---- Range conversions ----

// An atom value (the 32-bit number of long, fixed, enum and bool data, the double of double data) turned
// into what the item shows, by the item's data type and kind: long and fixed clamped to the range
// (0x7FFFFFFF and 0x80000000 are open ends), radio buttons offset by the minimum, multiplied by the
// scale, fixed shown outside sliders and fixed or double fields as the nearest integer; doubles scaled,
// 16.16 for sliders, truncated outside fixed and double fields, never clamped; enumerations as the index
// of the entry (the count when none matches, pop-ups from 1); check boxes 1 when the value has a bit of
// the range's mask. 'none' items and items without 'data' pass the value through.
double PrepareValueForDialog(VYAtomContainer description, const VYParamItem& item, const VYParamItemType& type,
                             const VYParamBehaviour& behaviour, const VYParamRange& range, double atomValue);
// The reverse; *clamped (may be null) tells whether a long or fixed value had to be clamped.
double AdjustValueFromDialog(double dialogValue, VYAtomContainer description, const VYParamItem& item,
                             const VYParamItemType& type, const VYParamBehaviour& behaviour,
                             const VYParamRange& range, Boolean* clamped);
// The range's minimum (or maximum): long and fixed (raw 16.16, or its real value with asReal), double,
// and for enumerations the first (last) entry's value or -1 for an empty list; 0 for 'none', an item
// without 'data' and other data types.
double GetRangeExtremeValue(VYAtomContainer description, const VYParamItem& item, const VYParamItemType& type,
                            const VYParamRange& range, Boolean minimum, Boolean asReal);
