// Simple drawing into the current port: rectangle frames and inversions, 1-bit icons from
// 'ICON' resources, and the port's update region (what waits to be drawn again).
//
// Every call draws within the current port's clip and visible regions and sets PWError.
#pragma once

#include "host/core/types.h"
#include "host/graphics/graphics.h"

// A one-pixel frame just inside r, in the fore colour.
void FrameRect(const Rect* r);
// Every pixel of r becomes its colour's complement (each channel 255 minus its value, then the
// nearest colour the port holds).
void InvertRect(const Rect* r);

// An 'ICON' resource: 32 rows of 32 pixels, one bit each (4 bytes a row, the leftmost pixel
// in the top bit), 128 bytes. A set bit is drawn in the fore colour, a clear one in the back
// colour.
inline constexpr ResType kIconResourceType = 0x49434F4E;  // 'ICON'
inline constexpr size_t kIconBytes = 128;
// The icon of that ID in the current resource chain (a resource handle), null when there is none
// or it is not 128 bytes.
Handle GetIcon(SInt16 iconID);
// Draws the icon into r of the current port, scaled (nearest pixel) when r is not 32 x 32.
// kErrParam for a handle of other than 128 bytes.
OSErr VYPlotIcon(const Rect* r, Handle icon);
void PlotIcon(const Rect* r, Handle icon);

// The current port's update region: InvalRect adds r to it, ValidRect takes r out (after the
// owner drew it). VYGetPortUpdateRegion copies it into rgn (empty when nothing waits).
void InvalRect(const Rect* r);
void ValidRect(const Rect* r);
void VYGetPortUpdateRegion(CGrafPtr port, RgnHandle rgn);

// Makes what was drawn in region (the port's own coordinates; null: the whole port) visible now: for a
// window's port the window layer (host/dialogs/windows.h) presents it on the screen; a port that is not a
// window's has nothing to flush. The window layer installs the procedure that does it.
void PWFlushPortBuffer(CGrafPtr port, RgnHandle region);
using VYPortFlushProcPtr = void (*)(CGrafPtr port, RgnHandle region);
void VYSetPortFlushProc(VYPortFlushProcPtr proc);
