// Controls made in a port (push buttons, check boxes, radio buttons), drawn into the port and
// tracked with the mouse as the event queue (host/dialogs/events.h) moves it.
//
// A control drawn here is plain: a push button is a one-pixel frame in the fore colour over
// the back colour, filled in the fore colour while it is held pushed; a check box or radio
// button is a 12-pixel square at the left of its rectangle, filled when its value is not 0.
// Titles are drawn with the host's fonts (below). An inactive control
// (HiliteControl 255) has a frame of mid grey.
#pragma once

#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"

inline constexpr SInt16 kPushButProc = 0;
inline constexpr SInt16 kCheckBoxProc = 1;
inline constexpr SInt16 kRadioButProc = 2;
// Scroll bars: the plain kind and the live-scrolling kind, whose thumb is as long as its view size makes it.
inline constexpr SInt16 kScrollBarProc = 16;
inline constexpr SInt16 kScrollBarLiveProc = 386;

// Part codes (TestControl, TrackControl).
inline constexpr SInt16 kControlNoPart = 0;
inline constexpr SInt16 kControlButtonPart = 10;
inline constexpr SInt16 kControlCheckBoxPart = 11;
inline constexpr SInt16 kControlMenuPart = 2;         // a pop-up
inline constexpr SInt16 kControlIndicatorPart = 129;  // a slider's thumb

// A control's title is drawn in the system font at size kVYControlTitleSize, plain, clipped to the
// control's rectangle, its baseline where the font's ascent and descent sit centred in the rectangle:
// centred across a push button, kVYControlTitleGap pixels right of a check box's or radio button's
// 12-pixel box; in the back colour on a pushed button, grey while inactive.
inline constexpr SInt16 kVYControlTitleSize = 12;
inline constexpr SInt16 kVYControlTitleGap = 4;

using ControlActionProcPtr = void (*)(VYControlHandle control, SInt16 part);

// Little arrows (an item of kind kDialogItemLittleArrows): a pair of arrow buttons whose parts are
// kControlUpButtonPart and kControlDownButtonPart. The control's action procedure is its owner's to
// install and call: TrackControl calls the one given, or, for null, the control's own.
inline constexpr SInt16 kControlUpButtonPart = 20;
inline constexpr SInt16 kControlDownButtonPart = 21;
// A scroll bar (NewControl with kScrollBarProc or kScrollBarLiveProc) runs along its longer side: an arrow
// square of its width at each end (kControlUpButtonPart at the top or left, kControlDownButtonPart at the
// other end), the thumb (kControlIndicatorPart) in the track between them, a square of the bar's width, or
// for the live kind with a view size as long as view / (range + view) of the track (at least that square),
// placed by the value; the track before the thumb is kControlPageUpPart and after it kControlPageDownPart.
// TrackControl on an arrow or page part calls the action procedure once with the part (its owner steps
// the value) and takes the release; on the thumb the value follows the mouse along the track and the
// action procedure is called with the thumb's part at the press and each move.
inline constexpr SInt16 kControlPageUpPart = 22;
inline constexpr SInt16 kControlPageDownPart = 23;
void SetControlViewSize(VYControlHandle control, SInt32 viewSize);
SInt32 GetControlViewSize(VYControlHandle control);
// The thumb's rectangle of a scroll bar (an empty rectangle for another control).
Rect VYGetScrollBarThumb(VYControlHandle control);
void SetControlAction(VYControlHandle control, ControlActionProcPtr action);
ControlActionProcPtr GetControlAction(VYControlHandle control);
// The control's reference value (the refCon NewControl was given; 0 for an item's control until set).
void SetControlReference(VYControlHandle control, RefConType refCon);
RefConType GetControlReference(VYControlHandle control);

// The font a control's title is drawn in: flags say which fields count (the rest keep the control's
// own). Kept by the control as set; read back with VYGetControlFontStyle.
struct ControlFontStyleRec {
    SInt16 flags;
    SInt16 font;
    SInt16 size;
    SInt16 style;
    SInt16 mode;
    SInt16 just;
    RGBColor foreColor;
    RGBColor backColor;
};
inline constexpr SInt16 kControlUseFontMask = 0x0001;
inline constexpr SInt16 kControlUseSizeMask = 0x0004;
inline constexpr SInt16 kControlUseJustMask = 0x0040;
inline constexpr SInt16 kControlUseThemeFontIDMask = 0x0080;
// Theme fonts (the font field with kControlUseThemeFontIDMask) and justifications.
inline constexpr SInt16 kThemeSystemFont = 0;
inline constexpr SInt16 kThemeSmallSystemFont = 1;
inline constexpr SInt16 kTeFlushDefault = 0;
inline constexpr SInt16 kTeCenter = 1;
inline constexpr SInt16 kTeFlushRight = -1;
inline constexpr SInt16 kTeFlushLeft = -2;
// kErrParam for no control or no record.
VYStatus SetControlFontStyle(VYControlHandle control, const ControlFontStyleRec* style);
void VYGetControlFontStyle(VYControlHandle control, ControlFontStyleRec* style);

// A slider's extended-value record, behind its control data: in extended mode the slider's owner keeps
// a 32-bit value of its own (the 16-bit control value only redraws), and a slider may hold an array of
// legal values: a block from NewPtr of unsigned 32-bit words, the count first, then that many signed
// 32-bit values in ascending order. The record's array belongs to the control: it is disposed with it
// (a caller that replaces the array disposes the old one).
//
// The parameter dialogs' sliders (common/dialogitems) also keep their 32-bit limits, the default mark,
// which end of a tweened value they edit, and, for the panels that pair a slider with a number field,
// the field's item, the step, the tick count and the decimal places shown.
struct VYSliderExtendedRecord {
    uint8_t extendedMode;
    SInt32 extendedValue;
    Ptr legalValues;  // null for none
    uint8_t fractional = 0;   // 1 for fixed and double values (the 32-bit numbers are 16.16)
    uint8_t defaultMark = 0;  // 1: a mark shows defaultValue
    uint8_t liveEnd = 0;      // 1: the slider edits the end value of a tweened parameter
    SInt32 minimum = 0;
    SInt32 maximum = 0;
    SInt32 defaultValue = 0;
    SInt16 fieldItem = 0;  // the number field showing the value (0: none)
    Fixed step = 0;
    SInt16 tickCount = 0;
    SInt16 decimals = 0;
};
// The record of a slider (made at the first call; null for a control that is no slider).
VYSliderExtendedRecord* VYGetSliderExtendedRecord(VYControlHandle control);

// A control of owner (a port) with its rectangle, title, value range and kind; drawn at once
// when visible. Null (DialogError kErrParam or kErrMemFull) for a bad port or kind.
VYControlHandle NewControl(CGrafPtr owner, const Rect* bounds, ConstStringPtr title, Boolean visible,
                           SInt16 value, SInt16 minimum, SInt16 maximum, SInt16 procID, RefConType refCon);
// Frees a control made by NewControl (null passes; a dialog's item controls are the dialog's).
void DisposeControl(VYControlHandle control);

void SetControlTitle(VYControlHandle control, ConstStringPtr title);  // redraws a visible control
void GetControlTitle(VYControlHandle control, Str255 title);
Rect* GetControlBounds(VYControlHandle control, Rect* bounds);
CGrafPtr GetControlOwner(VYControlHandle control);
Boolean IsControlVisible(VYControlHandle control);
void ShowControl(VYControlHandle control);
void HideControl(VYControlHandle control);  // erases it
bool VYIsControlPressed(VYControlHandle control);

// The visible, active control of owner under the point (the one made last where several
// overlap) and its part; kControlNoPart and a null control for none. When owner is a dialog's port its
// item controls (shown, active, not disabled) are found too, before the port's own. A dialog item's
// control is tracked the same way; a slider's value follows the mouse along its track while held
// (the action procedure called on each move) and the answer is its part.
SInt16 FindControl(Point where, CGrafPtr owner, VYControlHandle* control);

// Draws the control into its owner (the current port is kept).
void Draw1Control(VYControlHandle control);
// The part of a visible, active control under the point (kControlNoPart for none).
SInt16 TestControl(VYControlHandle control, Point where);
// Follows the held mouse from start: the control is drawn pushed while the mouse is inside it,
// and the action procedure (may be null) is called on each move. Ends at the mouse-up, or,
// when the queue runs out first, where the mouse last was. Answers the part under the release
// point (kControlNoPart when released outside or for an inactive or hidden control). A check
// box or radio button released inside is not toggled: that is the owner's choice.
SInt16 TrackControl(VYControlHandle control, Point start, ControlActionProcPtr action);

// ---- Features and messages ----
//
// Push buttons, check boxes and radio buttons can work out their best size: GetControlFeatures
// answers kControlSupportsCalcBestRect for them, and control message kControlMsgCalcBestRect (14)
// takes a Rect whose width and height are the control's current ones and gives back, in place, the
// smallest that shows the whole title in the control's font (its left and top kept): a button
// 20 pixels high and wide enough for its title with 8 pixels each side, a check box or radio button
// the height of its box plus 4 and the width of its box, the gap and the title. Other messages, and
// controls without the feature, answer 0 and change nothing.
inline constexpr UInt32 kControlSupportsCalcBestRect = 0x200;
inline constexpr SInt16 kControlMsgCalcBestRect = 14;
VYStatus GetControlFeatures(VYControlHandle control, UInt32* features);  // kErrParam for no control
SInt32 SendControlMessage(VYControlHandle control, SInt16 message, void* param);
