// The custom-control messages of the standard parameter dialog: the action codes an effect's dialog
// action call answers for the custom controls of its parameters, and the parameter block of each, as
// native records in their published field order (the control's record, a pointer owned by whoever
// answered message 23, always first).
#pragma once

#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

struct EventRecord;   // host/dialogs/dialogs.h
struct VYMenuRecord;  // host/dialogs/dialogs.h
struct VYDialogRecord;

// The custom-control record: the implementation's, opaque to the dialog.
using VYCustomControlRecord = void*;

enum : SInt32 {
    kVYCustomActionNew = 23,
    kVYCustomActionDispose = 24,
    kVYCustomActionPosition = 25,
    kVYCustomActionShowHide = 26,
    kVYCustomActionEvent = 27,
    kVYCustomActionFocus = 28,
    kVYCustomActionEditMenu = 29,
    kVYCustomActionPreviewPicture = 30,
    kVYCustomActionEditCallout = 31,
    kVYCustomActionEnableValue = 32,
    kVYCustomActionSampleTime = 33,
    kVYCustomActionGetValue = 34,
    kVYCustomActionEditCommand = 35,
};

// The parameter a custom control edits: the parent atom of its group (or control) and its atom ID.
struct VYCustomGroupPair {
    VYAtom parent;
    VYAtomID id;
};

struct VYCustomNewBlock {  // 23
    VYCustomControlRecord record;  // out
    UInt32 options;                // the dialog's option flags
    VYAtomContainer values;
    OSType customType;
    const VYCustomGroupPair* group;
};
struct VYCustomDisposeBlock {  // 24
    VYCustomControlRecord record;
};
struct VYCustomPositionBlock {  // 25
    VYCustomControlRecord record;
    VYDialogRecord* window;  // the dialog's window (WindowRef)
    Point topLeft;  // the available area's top-left corner (v, h)
    Point limit;    // its bottom-right limit
    Rect bounds;    // in: the area's width at zero height; out: the rectangle the control takes
    uint8_t fits;   // out
};
struct VYCustomShowHideBlock {  // 26
    VYCustomControlRecord record;
    uint8_t visible, enabled;
};
struct VYCustomEventBlock {  // 27
    VYCustomControlRecord record;
    EventRecord* event;
    uint8_t taken, takeFocus, spare, valueChanged;  // out; the first three cleared by the sender
};
// Focus modes (28): in and out.
enum : SInt32 {
    kVYCustomFocusNone = 0,
    kVYCustomFocusFirst = 1,
    kVYCustomFocusLast = 2,
    kVYCustomFocusNext = 3,
    kVYCustomFocusPrevious = 4,
};
struct VYCustomFocusBlock {  // 28
    VYCustomControlRecord record;
    SInt32 mode;
};
struct VYCustomEditMenuBlock {  // 29
    VYCustomControlRecord record;
    VYMenuRecord* menu;  // or none
};
struct VYCustomPreviewPictureBlock {  // 30
    VYCustomControlRecord record;
    const void* picture;  // the (source number, picture) record of dialog action 6
};
struct VYCustomEditCalloutBlock {  // 31
    VYCustomControlRecord record;
    const void* callout;  // the (procedure, reference value) record of dialog action 19, or none
};
struct VYCustomSampleTimeBlock {  // 33
    VYCustomControlRecord record;
    const void* sampleTime;  // 28 bytes
};
struct VYCustomGetValueBlock {  // 34
    VYCustomControlRecord record;
    VYAtomContainer values;
};
struct VYCustomEditCommandBlock {  // 35
    VYCustomControlRecord record;
    SInt16 item;  // the edit menu's item; set to 0 when performed
};
