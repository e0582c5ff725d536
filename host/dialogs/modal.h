// The application-modal loop of a dialog, the dialog manager's handling of one event, and sheets.
//
// A dialog's event procedure (VYInstallDialogEventHandlers) sees every event of its modal loop
// (RunAppModalLoopForWindow). The loop takes, in turn: the events waiting in the queue (host/dialogs/
// events.h; update events only when the dialog's window has its update region to draw), then the steps of
// the script installed for this thread (host/dialogs/dialog_script.h). It ends when the procedure reports a
// non-zero result, with the command 'ok  ' for 1 and 'not!' for any other; when QuitAppModalLoopForWindow
// is called; or, with nothing left to deliver, as Cancel ('not!'): without a script a dialog is cancelled,
// as a modal round without a responder is. A dialog without an event procedure is run by DialogSelect: item
// 1 ends it as OK, item 2 as Cancel.
#pragma once

#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/stdcompression_types.h"

inline constexpr OSType kVYCommandOK = 0x6F6B2020;      // 'ok  '
inline constexpr OSType kVYCommandCancel = 0x6E6F7421;  // 'not!'

// The procedure that sees the dialog's events, with its reference value; flags are not used.
VYStatus VYInstallDialogEventHandlers(DialogRef dialog, VYDialogEventProcPtr proc, void* refCon, UInt32 flags);
// Runs the loop described above; after each event that does not end it, the run-loop timers due by
// then fire (host/dialogs/run_loop_timers.h). kErrParam for no window.
VYStatus RunAppModalLoopForWindow(WindowRef window);
VYStatus QuitAppModalLoopForWindow(WindowRef window);
// The command that ended the window's last modal loop (0 before one has run).
OSType VYGetModalLoopCommand(WindowRef window);
// At most this many events make one modal loop (a bound on a procedure that never ends it).
inline constexpr int kVYMostModalLoopEvents = 100000;

// Whether the event belongs to a dialog (a mouse-down in a dialog's window, or any key, update or
// activate event while a dialog is shown).
Boolean IsDialogEvent(const EventRecord* event);
// The dialog manager's handling of one event: a mouse-down on an enabled item of the dialog under it (a
// group box passes the click to the items inside it; an edit text takes the focus, a control is tracked, a pop-up takes the choice a script made for it);
// Return or Enter as item 1 and Escape or Command-period as item 2 (when the dialog has them); other keys
// typed into the focused edit text (its item is hit); an update event draws the dialog. True with
// *dialog and *itemHit when an item was hit.
Boolean DialogSelect(const EventRecord* event, DialogRef* dialog, SInt16* itemHit);
// The choice a pop-up item takes at its next click through DialogSelect (set by a script's pop-up step).
void VYSetPendingPopupChoice(DialogRef dialog, SInt16 item, SInt16 value);

// ---- Sheets ----

// Whether the record asks for a sheet: it is given, its size covers it and it names a parent window.
bool VYIsSheet(const SCSheetInfo* info);
// Shows the window: as a sheet of the record's parent (at the top of its content, centred across it) when
// the record asks for one, else where it is. The modal loop then runs in place, as for any dialog.
void VYShowSheetWindow(WindowRef window, const SCSheetInfo* info);
void VYHideSheetWindow(WindowRef window, const SCSheetInfo* info);
// The window a window is shown as a sheet of, or null.
WindowRef VYGetSheetParent(WindowRef window);
