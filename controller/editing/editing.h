// Editing from the standard movie controller: the edit calls with one level of undo, the edit
// menu, and the routines drops share with them (choosing a selection, remembering the movie for
// undo, keeping the movie in place on the screen).
#pragma once

#include "controller/common/std_player.h"
#include "host/dialogs/drag.h"
#include "host/interfaces/moviecontroller_glue.h"

// Kinds of edit (`editKind`; an undo negates it).
inline constexpr SInt16 kEditCut = 3;
inline constexpr SInt16 kEditPaste = 5;
inline constexpr SInt16 kEditClear = 6;
inline constexpr SInt16 kEditAdd = 10;
inline constexpr SInt16 kEditReplace = 11;
inline constexpr SInt16 kEditAddScaled = 12;
inline constexpr SInt16 kEditTrim = 13;
inline constexpr SInt16 kEditDrop = 14;

// The selectors (rows of the controller's table).
VYStatus EditEnableEditing(StdPlayerInstance* r, Boolean enabled);
SInt32 EditIsEditingEnabled(StdPlayerInstance* r);
VYStatus EditCopy(StdPlayerInstance* r, Movie* copy);
VYStatus EditCut(StdPlayerInstance* r, Movie* cut);
VYStatus EditPaste(StdPlayerInstance* r, Movie source);
VYStatus EditClear(StdPlayerInstance* r);
VYStatus EditUndo(StdPlayerInstance* r);
VYStatus EditSetUpEditMenu(StdPlayerInstance* r, SInt32 modifiers, VYMenuRecord* menu);
VYStatus EditGetMenuString(StdPlayerInstance* r, SInt32 modifiers, SInt16 item, StringPtr text);
VYStatus EditAddMovieSegment(StdPlayerInstance* r, Movie source, Boolean scaled);
VYStatus EditTrimMovieSegment(StdPlayerInstance* r);

// With an empty selection: the frame showing at the current time (kErrInvalidTime, -2015, when
// nothing shows), or without visual tracks a quarter second. A selection that is not empty stays.
VYStatus fixSelectionForEdit(StdPlayerInstance* r);
// A new edit state for undo (the old one goes), the after-selection (current time, 0), the
// before-selection the movie's, no undos yet. Answers the movie error when no state could be made.
VYStatus rememberMovieState(StdPlayerInstance* r);
// Unless controller flag 0x8000 is set, the movie's box moved back to the corner `before` had;
// then the change told (action 77 through `doAction`, else MCMovieChanged on `notify`) and the
// movie given time.
void makeMovieStandStill(StdPlayerInstance* r, ComponentInstance notify, MCDoActionsProcPtr doAction,
                         RefConType refCon, Movie movie, const Rect* before);
// The movie's box and matrix before an edit, put back after it (unless flag 0x8000): the matrix
// with `editOption`, else the box.
struct EditDisplay {
    Rect box;
    MatrixRecord matrix;
};
EditDisplay saveEditDisplay(StdPlayerInstance* r);
void restoreEditDisplay(StdPlayerInstance* r, const EditDisplay& saved);
// Selects through actions 29 and 30 (the controller's time scale).
void editSelect(StdPlayerInstance* r, TimeValue start, TimeValue duration);
// Disposes the undo state (the movie goes or the controller closes).
void disposeEditState(StdPlayerInstance* r);

// ---- Drag and drop ----
// 0 when every item of the drag can be inserted into the movie, else kErrDragNotAccepted (-1857).
VYStatus couldAcceptDrag(StdPlayerInstance* r, DragRef drag);
// The handlers installed on the movie's window (the record as their reference).
VYStatus mcDragTracker(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag);
VYStatus mcDragReceiver(WindowRef window, void* refCon, DragRef drag);
// The data of a flavour of the movie dragged out: the promised file, the movie.
VYStatus mcDragSendData(FlavorType type, void* refCon, DragItemRef item, DragRef drag);
// The range a drag out carries: the whole movie without editing, else what an edit would select
// (the movie's own selection left as it was).
void getMovieSelection(StdPlayerInstance* r, TimeValue* start, TimeValue* duration);
// A mouse-down on the movie that moves drags the movie out (true when a drag ran).
bool doDrag(StdPlayerInstance* r, const EventRecord* event);
// The handlers brought onto the movie port's window (or, with `remove`, taken off the window
// that has them).
void updateDraggers(StdPlayerInstance* r, bool remove);
