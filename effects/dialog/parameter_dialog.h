// The standard parameter dialog: its record, creating it from an effect's parameter description (in a
// window of its own or appended to an application's dialog), the two-pass build of every parameter's
// items, sub-panels, and dismissal with the teardown of everything the build made.
#pragma once

#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/imagecodec_types.h"

// Options of a dialog (the caller's, plus the Option key's bit at creation).
inline constexpr UInt32 kVYParamDialogSingleValue = 0x1;     // one value, no start and end pairs
inline constexpr UInt32 kVYParamDialogShowOptional = 0x2;    // show optional interpolation
inline constexpr SInt32 kVYParamDialogFirstMenuID = -8000;   // pop-up menus count up from here
inline constexpr UInt32 kVYParamDialogCreationFlags = 23;

// The bookkeeping atoms the build adds at the top level of the dialog's copy of the description.
inline constexpr OSType kVYParamDialogItemAtom = FourCC("item");  // ID dialog item: the item ID it shows
inline constexpr OSType kVYParamDialogMainAtom = FourCC("atom");  // ID item ID: its main dialog item
inline constexpr OSType kVYParamDialogEndAtom = FourCC("atm2");   // ID item ID: its end-value dialog item
inline constexpr OSType kVYParamDialogParentAtom = FourCC("pear");  // ID item ID: its parent atom
inline constexpr OSType kVYParamDialogLastAtom = FourCC("last");    // ID group's first item: its last
inline constexpr OSType kVYParamDialogGroupAtom = FourCC("grup");   // ID a group's item ID: its first item

struct VYParameterDialogRecord {
    DialogRef dialog;
    ComponentInstance effect;
    UInt32 options;
    SInt16 resourceFile;
    SInt16 firstTextItem;
    SInt16 okItem, cancelItem;
    SInt16 lastHitItem, focusItem;
    SInt16 baseItemCount;
    SInt16 lastItem;
    SInt16 previewItem;
    SInt32 firstMenuID, nextMenuID;
    VYAtomContainer description;  // the dialog's own copy, with the bookkeeping atoms
    VYAtomContainer values;       // the caller's effect description
    SInt32 baseItem;              // the parameter area; its rectangle is the layout cursor
    Rect area;                    // the parameter area when building started
    // Group state.
    SInt32 groupFirstItem;
    UInt32 groupFlags;
    OSType groupUnit;
    SInt32 matrixCounter;
    SInt32 groupDepth;
    SInt32 itemsToSkip;
    // Build state.
    uint8_t finalPass;
    SInt32 labelWidth, controlWidth;
    uint8_t alignColumns;
    uint8_t appending;  // items are really appended (clear in a measuring pass)
    uint8_t ownWindow;
    uint8_t spare;
    // Sub-panels.
    Handle subPanels;  // 16-bit last item of each sub-panel
    SInt32 currentSubPanel;
    VYMenuHandle subPanelMenu;
    Str255 subPanelName;
    SInt32 subPanelNameCount;
    SInt32 lowestBottom;
    SInt32 extraBottomMargin;
    uint8_t dragSupport;
    uint8_t hasTextFields, hasPictureImages, hasAtomImages;
    uint8_t themed;
    uint8_t groupIsOneControl;
    SInt32 presetCount;
    RefConType previousRefCon;
    ComponentInstance propertyComponent;
    OSType propertyClass;
    void* textWidths;  // while building: the widths measured so far (the port's font does not change)
    // While the dialog runs.
    VYAtom appliedPreset;        // the preset settings being applied (0: the values container)
    uint8_t commandClick;        // the last mouse-down had the command key
    SInt16 lastFocusItem;        // the keyboard focus after the last processed hit
    SInt32 applicationMenuID, editMenuID;
    void* colorPickerProc;       // the application's colour picker event procedure (action 7)
    void* editCallout;           // called after every change of a value, with its reference value
    void* editCalloutRef;
    uint8_t sampleTime[28];      // handed to custom controls; its last word 0 when unset
    Handle previewPictures[10];  // one per source, slot n - 1 for source n
    uint8_t previewChanged;
    SInt32 previewFrame;
    Point lastMouse;
    Handle layoutHidden;  // one byte per parameter item: hidden by the layout (never shown by a sub-panel)
    // Drags over the dialog (hasTextFields, hasPictureImages and hasAtomImages say what it takes).
    uint8_t dragHandlersInstalled;
    uint8_t dragAcceptable, dragHilited, dragHasText, dragHasPicture, dragHasAtomFile;
    SInt32 dragTargetItem;  // the atom image item an atom file's drag goes to
    void* preview;          // the set-up preview (a VYParamPreviewRecord), or none
    ComponentInstance baseInstance;  // the base effect instance whose resources the dialog's are
    // The preset panel (its last layout).
    uint8_t presetPanel;        // the dialog shows presets
    uint8_t presetScrollBar;    // the panel has its scroll bar
    SInt16 selectedPreset;      // from 1; 0 none
    SInt16 presetRows, presetColumns;
    SInt32 presetScrollValue, presetScrollMaximum;
    Rect presetPanelRect, presetCellRect, presetScrollRect;
    VYControlHandle presetScrollControl;  // the scroll bar's control, made once it is needed
};

// The edit callout of action 19: called with its reference value after every change of a value.
using VYParamEditCalloutProc = void (*)(void* refCon);
struct VYParamEditCalloutRecord {
    VYParamEditCalloutProc proc;
    void* refCon;
};
// Action 6: a source's picture for the preview.
struct VYParamPreviewPictureRecord {
    SInt32 source;  // from 1
    Handle picture;
};
// Action 41: the component whose properties the parameters are, and their class.
struct VYParamPropertyRecord {
    ComponentInstance component;
    OSType propertyClass;
};

// Who asks for the dialog: the base effect component's instance, the effect it serves, and its
// property component and class.
struct VYParamDialogOwner {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance propertyComponent;
    OSType propertyClass;
};

VYStatus GenericEffectCreateStandardParameterDialog(const VYParamDialogOwner& owner, VYAtomContainer description,
                                                    VYAtomContainer values, UInt32 options, DialogRef existing,
                                                    SInt16 userItem, VYParameterDialog* created);
VYStatus GenericEffectDismissStandardParameterDialog(const VYParamDialogOwner& owner, VYParameterDialog record);

VYStatus SetDialogValues(DialogRef dialog, VYAtomContainer description, VYParameterDialogRecord* record);
VYStatus AddASubGroup(VYParameterDialogRecord* record, DialogRef dialog);
// A user item's drawing: the procedure, or, with themed controls and no procedure, a group box.
void SetUserItem(VYParameterDialogRecord* record, DialogRef dialog, SInt16 item, UserItemProcPtr proc,
                 bool disabled);
void SetItemRect(DialogRef dialog, SInt16 item, const Rect* box);

// The build callback of WalkInfoAtoms (context: the record), the two passes of which the walk runs.
VYStatus AddDialogItem(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, VYAtom parent,
                       VYAtom typeAtom, VYAtomID itemID, void* record);
VYStatus ProcessGroupEnd(DialogRef dialog, VYParameterDialogRecord* record, bool lastAtTopLevel);
// A string of the dialog's label list (empty when the list or the string is missing).
void VYParamLabelString(SInt16 listIndex, Str255 out);
VYStatus AppendADITL(DialogRef dialog, VYParameterDialogRecord* record, SInt16 listID, SInt16* baseCount);
