// The navigation put-file dialog without a screen: a dialog of its own items (Save, Cancel, the file
// name and the folder it goes into) with a client's custom area below them, run by the modal loop
// (host/dialogs/modal.h) or answered by a responder installed for the calling thread.
//
// Its own items, numbered from 1: 1 Save, 2 Cancel, 3 the "Save As:" label, 4 the name (an edit
// text, 255 characters at most), 5 the "Where:" label, 6 the folder (an edit text holding a path);
// a custom item list added at start (kNavCtlAddControlList) numbers on from 7, so that the first
// custom item number (kNavCtlGetFirstControlID) is 6 and custom item k is 6 + k. A script types the
// name and folder into items 4 and 6, clicks custom items and ends with ok (Save) or cancel.
//
// Save counts only with a name and a folder that exists; otherwise the press is ignored, as a
// disabled button would be, and the dialog runs on (a script that ends there cancels).
//
// The client's event procedure is told, in order: customise (1) until it accepts the custom area's
// size (at most kNavMostCustomizeRounds rounds; the area is held to kNavMostCustomWidth by
// kNavMostCustomHeight), start (2) once the window is made, event (0) for each event of the loop with
// the item it hit (-1 for none), and terminate (3) before the window goes.
#pragma once

#include <string>

#include "host/bedrock/bkstring.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/files/file_manager.h"

struct OpaqueNavDialogRef;
using NavDialogRef = OpaqueNavDialogRef*;

// Creation option flags.
inline constexpr UInt32 kNavNoTypePopup = 0x1;
inline constexpr UInt32 kNavDontAutoTranslate = 0x2;
inline constexpr UInt32 kNavDontAddTranslateItems = 0x4;
inline constexpr UInt32 kNavAllowStationery = 0x20;
inline constexpr UInt32 kNavDefaultNavDlogOptions = kNavDontAutoTranslate | kNavAllowStationery;

struct NavDialogCreationOptions {
    UInt32 optionFlags;
    BKStringRef saveFileName;  // the proposed name (the caller's; copied at creation)
    BKStringRef windowTitle;   // the caller's; copied at creation
};
VYStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* options);

enum NavEventCallbackMessage : SInt32 {
    kNavCBEvent = 0,
    kNavCBCustomize = 1,
    kNavCBStart = 2,
    kNavCBTerminate = 3,
};

struct NavCBRec {
    NavDialogRef context;
    WindowRef window;
    Rect customRect;     // customise: the size offered (top-left fixed), changed by the client
    EventRecord* event;  // event: the loop's event
    SInt16 itemHit;      // event: the dialog item it hit, -1 for none
};
using NavEventProcPtr = void (*)(NavEventCallbackMessage selector, NavCBRec* parameters, void* userData);

inline constexpr SInt16 kNavMostCustomWidth = 1024;
inline constexpr SInt16 kNavMostCustomHeight = 600;
inline constexpr int kNavMostCustomizeRounds = 8;

// The dialog's own item numbers.
inline constexpr SInt16 kNavItemSave = 1;
inline constexpr SInt16 kNavItemCancel = 2;
inline constexpr SInt16 kNavItemName = 4;
inline constexpr SInt16 kNavItemFolder = 6;

VYStatus NavCreatePutFileDialog(const NavDialogCreationOptions* options, OSType fileType, OSType creator,
                                NavEventProcPtr eventProc, void* userData, NavDialogRef* dialog);
void NavDialogDispose(NavDialogRef dialog);  // null passes
// The dialog window (its items, the custom ones among them); null before start.
WindowRef NavDialogGetWindow(NavDialogRef dialog);

// The name in the name field (a new string the caller releases; null for none) and its setting.
BKStringRef NavDialogGetSaveFileName(NavDialogRef dialog);
VYStatus NavDialogSetSaveFileName(NavDialogRef dialog, BKStringRef name);

// Custom controls.
inline constexpr SInt32 kNavCtlSetLocation = 1;        // parms: const FSRef*, an existing folder
inline constexpr SInt32 kNavCtlAddControlList = 2;     // parms: Handle, a stored item list (copied)
inline constexpr SInt32 kNavCtlGetFirstControlID = 3;  // parms: SInt16*, the number before the custom items
inline constexpr SInt32 kNavCtlSelectEditFileName = 4; // parms: const SInt16[2], the name's selection
VYStatus NavCustomControl(NavDialogRef dialog, SInt32 selector, void* parms);

// Runs the dialog (customise, start, the events, terminate). kErrParam for no dialog; the user's
// answer is NavDialogGetUserAction.
VYStatus NavDialogRun(NavDialogRef dialog);
enum NavUserAction : UInt32 {
    kNavUserActionNone = 0,
    kNavUserActionCancel = 1,
    kNavUserActionSaveAs = 3,
};
NavUserAction NavDialogGetUserAction(NavDialogRef dialog);

// What a saved dialog answers: the folder and the name (owned by the record until NavDisposeReply).
struct NavReplyRecord {
    Boolean validRecord;
    Boolean replacing;        // a file of that name is in the folder already
    Boolean saveCompleted;    // NavCompleteSave ran
    FSRef folder;
    BKStringRef saveFileName;
};
// kErrParam for no dialog or no reply; a dialog not saved gives a record with validRecord false.
VYStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* reply);
VYStatus NavDisposeReply(NavReplyRecord* reply);
// Finishes the save: nothing to translate on this host. kErrParam for a record that is not valid.
inline constexpr UInt32 kNavTranslateInPlace = 0;
VYStatus NavCompleteSave(NavReplyRecord* reply, UInt32 howToTranslate);

// ---- Answering without a person ----

// Answers the put-file dialogs run on the calling thread in place of the modal loop: it may click
// items and set the fields (below), and answers save or cancel. Null removes it.
using VYPutFileResponderProcPtr = NavUserAction (*)(NavDialogRef dialog, void* refCon);
void VYSetPutFileResponder(VYPutFileResponderProcPtr responder, void* refCon);
VYPutFileResponderProcPtr VYGetPutFileResponder(void** refCon);
// A click on an item of the running dialog, handled as the loop handles one (a pop-up takes value
// first). kErrParam for no such item.
VYStatus VYNavDialogClickItem(NavDialogRef dialog, SInt16 item);
VYStatus VYNavDialogChoosePopup(NavDialogRef dialog, SInt16 item, SInt16 value);
// The folder field (a path).
VYStatus VYNavDialogSetFolder(NavDialogRef dialog, const std::string& path);
std::string VYNavDialogGetFolder(NavDialogRef dialog);
