// The list manager without a screen: a one- or more-column list of cells drawn by its list definition
// procedure in a window's port, with a selection, a vertical scroll position and clicks tracked through
// the event queue (host/dialogs/events.h).
//
// Cells hold bytes. The list definition procedure gets the draw and highlight messages with the cell's
// rectangle and its bytes; the list erases nothing itself. Rows scroll by whole cells: the first shown
// row is the list's top. The vertical scroll bar, when asked for, takes kVYListScrollBarWidth pixels right
// of the view (the view given excludes it) and is drawn as a frame with its thumb.
#pragma once

#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"

struct VYListRecord;
using ListHandle = VYListRecord*;

inline constexpr SInt16 kListDrawMsg = 1;
inline constexpr SInt16 kListHiliteMsg = 2;
inline constexpr SInt16 kVYListScrollBarWidth = 15;

// Selection flags.
inline constexpr UInt32 kListSelOnlyOne = 0x80;
inline constexpr UInt32 kListNoNilHilite = 0x04;

using ListDefProcPtr = void (*)(SInt16 message, Boolean selected, const Rect* cellRect, Point cell,
                                const void* data, SInt16 dataLength, ListHandle list);

// dataBounds: columns in left..right, rows in top..bottom (from 0).
VYStatus CreateCustomList(const Rect* view, const Rect* dataBounds, Point cellSize, ListDefProcPtr definition,
                          WindowRef window, Boolean drawIt, Boolean hasGrow, Boolean scrollHoriz, Boolean scrollVert,
                          ListHandle* list);
void LDispose(ListHandle list);  // null passes
// Inserts count rows before rowNum (past the end: at the end); the first new row's number.
SInt16 LAddRow(SInt16 count, SInt16 rowNum, ListHandle list);
void LDelRow(SInt16 count, SInt16 rowNum, ListHandle list);  // count 0: every row
void LSetCell(const void* data, SInt16 length, Point cell, ListHandle list);
// *length in: room; out: bytes copied.
void LGetCell(void* data, SInt16* length, Point cell, ListHandle list);
void LSetSelect(Boolean select, Point cell, ListHandle list);
// From *cell on (next true) the first selected cell; false when none.
Boolean LGetSelect(Boolean next, Point* cell, ListHandle list);
// The cell under the point (local coordinates) is selected at the release (the mouse-up waiting in the
// event queue, else where it went down); false: not a double click.
Boolean LClick(Point where, UInt16 modifiers, ListHandle list);
void LDraw(Point cell, ListHandle list);
// Scrolls the first selected cell into view.
void LAutoScroll(ListHandle list);
// Draws the visible cells (the region is accepted: every visible cell is drawn) and the scroll bar.
void LUpdate(RgnHandle region, ListHandle list);
void LSetDrawingMode(Boolean drawIt, ListHandle list);

void SetListRefCon(ListHandle list, RefConType refCon);
RefConType GetListRefCon(ListHandle list);
void SetListSelectionFlags(ListHandle list, UInt32 flags);
UInt32 GetListSelectionFlags(ListHandle list);
Rect* GetListViewBounds(ListHandle list, Rect* view);
Rect* GetListDataBounds(ListHandle list, Rect* bounds);
Point* GetListCellSize(ListHandle list, Point* size);
// The first row shown.
SInt16 VYGetListTop(ListHandle list);
CGrafPtr GetListPort(ListHandle list);
