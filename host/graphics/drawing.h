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
inline constexpr OSType kIconResourceType = 0x49434F4E;  // 'ICON'
inline constexpr size_t kIconBytes = 128;
// The icon of that ID in the current resource chain (a resource handle), null when there is none
// or it is not 128 bytes.
Handle GetIcon(SInt16 iconID);
// Draws the icon into r of the current port, scaled (nearest pixel) when r is not 32 x 32.
// kErrParam for a handle of other than 128 bytes.
VYStatus VYPlotIcon(const Rect* r, Handle icon);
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

// --- The pen ---------------------------------------------------------------------------------------
//
// Each port has a pen: a position, a size (width, height), a pattern and a mode (PenMode, graphics.h).
// A line is drawn as the pen's rectangle swept along it: every pixel of the rectangle whose top-left
// corner steps along the line's pixels (Bresenham's, from the start to the end point) is drawn, in the
// pattern's colours. Modes: 0 or 8 copy (set bits fore colour, clear bits back colour), 1 or 9 or (set
// bits only), 2 or 10 xor (set bits invert the pixel), 3 or 11 bic (set bits in the back colour), 4 or
// 12 the copy with the colours swapped; any other mode draws as the copy. A pen of width or height 0
// or less draws nothing (the pen still moves).
struct PenState {
    Point pnLoc;
    Point pnSize;
    int16_t pnMode;
    Pattern pnPat;
};
inline constexpr int16_t kVYPatCopyMode = 8;
void GetPenState(PenState* state);
void SetPenState(const PenState* state);
void PenSize(int16_t width, int16_t height);
void PenPat(const Pattern* pat);
// Size 1 x 1, the pattern black, mode pattern copy.
void PenNormal();
void MoveTo(int16_t h, int16_t v);
void Move(int16_t dh, int16_t dv);
// Draw from the pen's position to (h, v) (or by dh, dv) and move the pen there.
void LineTo(int16_t h, int16_t v);
void Line(int16_t dh, int16_t dv);
void GetPen(Point* pt);
