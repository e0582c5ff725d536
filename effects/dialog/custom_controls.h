// Custom controls of the standard parameter dialog: the dialog's side, which creates, places and talks to
// each control through the custom actions of its effect's dialog action call, and the base effect's
// answer to those actions, the point control 'gpnt' (a two-dimensional picker with number fields, for a
// start and an end point when the parameter is tweened).
#pragma once

#include <cstdint>

#include "effects/dialog/parameter_dialog.h"
#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/dialogs/controls.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/effectdialog_types.h"
#include "host/text/port_text.h"
#include "host/text/text_edit.h"

inline constexpr OSType kVYPointControlType = FourCC("gpnt");
// The 'cust' atom's data: the control's record in the first word, the rest unused.
inline constexpr int32_t kVYCustomAtomBytes = 16;
// The point control's height, and the room the dialog leaves below a custom control.
inline constexpr SInt16 kVYPointControlHeight = 72;
inline constexpr SInt16 kVYCustomControlGap = 10;
// The picture resource drawn behind the picker when no preview picture was given.
inline constexpr SInt16 kVYPointControlPicture = -18911;

// ---- The dialog's side ----

// Sends a custom action to the dialog's effect (which hands what it does not answer to the base).
VYStatus VYSendCustomAction(VYParameterDialogRecord* record, SInt32 action, void* block);
// Creates the custom control of a dialog item (when it has no 'cust' atom yet) and places it at the
// anchor item's top-left corner; the anchor's top moves below it. In a measuring pass the control is
// disposed and its atom removed right after placing.
VYStatus CreateOrModifyCustomControl(SInt16 item, VYParameterDialogRecord* record, VYAtomContainer description,
                                     OSType customType, const VYCustomGroupPair& group);
// Visits the 'cust' atoms in index order; answers the ID (item) of the first whose procedure answered
// non-zero, else 0. The procedure sees a copy of the atom's data.
using VYCustomControlProc = SInt32 (*)(VYParameterDialogRecord* record, uint8_t* data, void* argument);
SInt16 ForAllCustomControlsDo(VYParameterDialogRecord* record, VYCustomControlProc proc, void* argument);
// The senders used with it (argument: the event block / menu / action-6 record / action-19 record /
// sample time / values container / edit command block). GiveEventToCustomControl answers the taken flag
// (the block's flags are the taker's), DoEditCommand whether the command was performed; the others 0.
SInt32 GiveEventToCustomControl(VYParameterDialogRecord* record, uint8_t* data, void* eventBlock);
SInt32 SetEditMenu(VYParameterDialogRecord* record, uint8_t* data, void* menu);
SInt32 SetPreviewPicture(VYParameterDialogRecord* record, uint8_t* data, void* picture);
SInt32 SetEditCallout(VYParameterDialogRecord* record, uint8_t* data, void* callout);
SInt32 SetSampleTime(VYParameterDialogRecord* record, uint8_t* data, void* sampleTime);
SInt32 GetDialogValue(VYParameterDialogRecord* record, uint8_t* data, void* values);
SInt32 DoEditCommand(VYParameterDialogRecord* record, uint8_t* data, void* editCommandBlock);
// The control record of a dialog item (null when the item is no custom control).
VYCustomControlRecord VYCustomControlOf(const VYParameterDialogRecord* record, SInt16 item);
// Show/hide (26), focus (28: answers the mode the control leaves), and dispose (24) of every control.
VYStatus VYCustomControlShowHide(VYParameterDialogRecord* record, SInt16 item, bool visible, bool enabled);
SInt32 VYCustomControlFocus(VYParameterDialogRecord* record, SInt16 item, SInt32 mode);
void VYDisposeCustomControls(VYParameterDialogRecord* record);

// ---- The base effect's answer ----

// Custom actions 23-35 reaching the base: a record of any custom type is a point control, except that one
// whose type is not 'gpnt' is placed with an empty size and ignores events, get value and edit commands.
VYStatus VYBaseCustomControlAction(VYParameterDialogRecord* dialog, SInt32 action, void* block);

// The point control's record, fields in order.
struct VYPointControl {
    OSType customType;
    uint8_t visible, enabled;
    uint8_t twoValues;  // a start and an end point are edited
    uint8_t rectanglesMade;
    UInt32 options;
    VYAtomContainer values;
    OSType customTypeAgain;
    VYAtom groupParent;
    VYAtomID groupID;
    SInt32 focusField;  // 0 none, 1 start X, 2 start Y, 3 end X, 4 end Y
    SInt32 fieldCount;  // 2 or 4
    VYParameterDialogRecord* dialog;
    WindowRef window;
    Rect bounds;
    SInt16 textFont, textSize;
    StyleField textFace;
    FontInfo metrics;
    SInt32 editMenuID;
    Handle previewPicture;  // source 1's, or none
    VYParamEditCalloutProc calloutProc;
    void* calloutRef;
    OSType dataType;  // 2 long, 3 fixed, 11 double
    Str255 xName, yName;
    OSType xType, yType;
    VYAtomID xID, yID;
    Rect picker;
    Rect pictureRect;
    SInt32 editingEnd;  // 0 start, 1 end
    VYControlHandle startRadio, endRadio;
    Rect xLabel, yLabel;
    SInt32 labelWidth, fieldWidth;
    RGBColor disabledColour;
    GWorldPtr world;
    TEHandle fields[4];  // start X, start Y, end X, end Y
    Point lastMouse;
    double startX, endX, startY, endY;
    double xMinimum, xMaximum, yMinimum, yMaximum;
    // Beyond the published fields: the column step between the start and the end fields.
    SInt32 columnWidth;
};
