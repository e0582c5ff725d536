// The control bar's routines (controller/bar/), as the other units of the standard controller
// call them: its public calls (the component's table rows) and the layout every unit reads.
#pragma once

#include "controller/common/std_player.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/drawing/slatework.h"

// Part codes of the bar: indexes of `partRects` and `iconColumns`.
inline constexpr SInt16 kBarPartVolume = 0;
inline constexpr SInt16 kBarPartPlay = 1;
inline constexpr SInt16 kBarPartThumb = 2;
inline constexpr SInt16 kBarPartSlider = 3;
inline constexpr SInt16 kBarPartStepBack = 4;
inline constexpr SInt16 kBarPartStepForward = 5;
inline constexpr SInt16 kBarPartGrowBox = 6;
inline constexpr SInt16 kBarPartChapters = 7;
inline constexpr SInt16 kBarPartCustom = 8;
inline constexpr SInt16 kBarPartBadge = 9;
inline constexpr SInt16 kBarPartMovie = 10;
inline constexpr SInt16 kBarPartNone = -1;

inline constexpr SInt16 kBarHeight = 16;

// Positioning flags of MCPositionController.
inline constexpr SInt32 kMCPositionDontCenter = 0x1;
inline constexpr SInt32 kMCPositionScaleMovie = 0x2;
inline constexpr SInt32 kMCPositionDontInvalidate = 0x20;

// Controller flags of the layout beyond the shared ones.
inline constexpr SInt32 kMCFlagsDontSetDisplayClip = 0x400;
inline constexpr SInt32 kMCFlagsDetachedGrowBox = 0x800;

// ---- Public calls ----
VYStatus BarSetControllerAttached(StdPlayerInstance* r, Boolean attach);
SInt32 BarIsControllerAttached(StdPlayerInstance* r);
VYStatus BarSetControllerPort(StdPlayerInstance* r, GrafPort* port);
VYStatus BarGetControllerPort(StdPlayerInstance* r, GrafPort** port);
VYStatus BarSetVisible(StdPlayerInstance* r, Boolean visible);
SInt32 BarGetVisible(StdPlayerInstance* r);
VYStatus BarGetControllerBoundsRect(StdPlayerInstance* r, Rect* bounds);
VYStatus BarSetControllerBoundsRect(StdPlayerInstance* r, const Rect* bounds);
VYStatus BarGetControllerBoundsRgn(StdPlayerInstance* r, RgnHandle* rgn);
VYStatus BarGetWindowRgn(StdPlayerInstance* r, GrafPort* window, RgnHandle* rgn);
VYStatus BarPositionController(StdPlayerInstance* r, const Rect* movieRect, const Rect* controllerRect,
                               SInt32 someFlags);
VYStatus BarSetClip(StdPlayerInstance* r, RgnHandle controllerClip, RgnHandle movieClip);
VYStatus BarGetClip(StdPlayerInstance* r, RgnHandle* controllerClip, RgnHandle* movieClip);
VYStatus BarInvalidate(StdPlayerInstance* r, GrafPort* window, RgnHandle invalidRgn);
VYStatus BarPtInController(StdPlayerInstance* r, Point where, Boolean* inController);

// ---- The layout, for the other units ----
// The bar rectangle, with parts 0-9 laid out in it.
void calculateControllerBounds(StdPlayerInstance* r, Rect* bar);
VYStatus setControllerBoundsRect(StdPlayerInstance* r, const Rect* bar);
SInt16 getControllerPart(StdPlayerInstance* r, Point where);
void calculateCurrentTimeRect(StdPlayerInstance* r, Rect* thumb, TimeValue time);
SInt16 playbarTimeToPosition(StdPlayerInstance* r, TimeValue time, bool thumb);
void figgerBadgeRect(RgnHandle movieRgn, Rect* badge);
RgnHandle getBadgeRgn(StdPlayerInstance* r);
void checkBadgeEngagement(StdPlayerInstance* r);
void updateControllerClip(StdPlayerInstance* r);
VYStatus allocateMCOffscreen(StdPlayerInstance* r);
// The screen that shows the bar (and the movie, with `withMovie`): its global rectangle, its
// device and the low 16 bits of its colour-table seed; false without one.
bool getMCScreen(StdPlayerInstance* r, Rect* screenRect, GDHandle* device, UInt16* seed, bool withMovie);
void saveClip(StdPlayerInstance* r);
void restoreClip(StdPlayerInstance* r);
void invalidateController(StdPlayerInstance* r);
// A point of the current port (or of the host's view `viewKind`, through the view translation
// callback when one is set) taken to global coordinates.
void viewLocalToGlobal(StdPlayerInstance* r, Point* point, SInt32 viewKind);
void flyingRect(StdPlayerInstance* r, const Rect* from, const Rect* to);
// The rectangle's frame drawn with the current pen (its size, pattern and mode) in the current port,
// each pixel once, so that in exclusive-or a second drawing puts the pixels back.
void framePenRect(const Rect* rect);
// Grows a region by one pixel on every side (the movie's frame).
void growRgnByOne(RgnHandle rgn);
// Releases the offscreen bar world and clears the bar cache state.
void releaseMCOffscreen(StdPlayerInstance* r);

// The bar's drawing (controller/bar/bar_draw.cpp): the whole bar into the offscreen world, or
// into the port when there is none.
void drawControllerContents(StdPlayerInstance* r);
// Copies a rectangle of the composed bar to the controller port (or draws the bar there without a
// world); with a needs-display callback the host is told the rectangle instead. The part and the
// whole bar the same way.
void drawControllerRect(StdPlayerInstance* r, const Rect& rect);
void drawControllerPart(StdPlayerInstance* r, SInt16 part);
void drawController(StdPlayerInstance* r);
// The scratcher over the step buttons: `area` filled with the bar's selection strip, the rate's
// indicator painted light grey with a grey-blue middle; copied to the port at once.
void drawScratcher(StdPlayerInstance* r, const Rect& area, const Rect& indicator);
// Redraws one part (0, 1, 3, 4, 5, 7, 8) into the bar world and copies it now, or leaves the copy
// to the next idle call.
void updateControllerPart(StdPlayerInstance* r, SInt16 part, bool now);
// MCDrawControllerWithZGContext: the bar world's pixels as an image (16-bit: 5 bits a component,
// first bit skipped; 32-bit: alpha first; 8-bit: indexed through the world's colour table) drawn
// at x = the world's left, y = 0. -50 for no context, 0 without a world (nothing drawn), -4960
// when the image cannot be made.
VYStatus BarDrawControllerWithZGContext(StdPlayerInstance* r, ZGContextRef context);
// An update event for a window that holds the movie or the bar: the movie and the bar drawn, the
// rest of the window's update left for the application. True when nothing is left to update.
bool doUpdateEvent(StdPlayerInstance* r, GrafPort* windowPort);
// Moves the thumb to the movie time (-1: the present one): only the union of the old and new
// thumbs is drawn and copied, or the whole slider when the time display is not valid.
void updateTimeStuff(StdPlayerInstance* r, TimeValue time);
// Interface elements, strings and the paste bit (controller/bar/bar_elements.cpp).
// MCGetInterfaceElement: a new picture of a cell of the sound pop-up's artwork (1-7), of the
// volume slider (128) or thumb (129), or the settings 256-258; -50 for another element.
VYStatus BarGetInterfaceElement(StdPlayerInstance* r, SInt32 element, void* out);
// String `index` (from 1) of the controller's list 0 ('STR#' -19181) or 1 (-19182); empty for
// index 0, a list that cannot be read or an index past its count.
void mcGetIndString(StdPlayerInstance* r, SInt16 index, Str255 out, int list);
// The paste bit of the controller info: the clipboard holds a movie, or the movie has a data
// reference or a track and the clipboard holds something a movie importer takes.
bool controllerCanPaste(StdPlayerInstance* r);
// The controller's component resources (controller/resources/): the icon sheet picture and the
// badge icon.
inline constexpr size_t kStdControllerResourceCount = 9;
inline constexpr size_t kStdControllerStringListCount = 2;
extern const ComponentResourceSpec kStdControllerResources[kStdControllerResourceCount];
extern const ComponentStringListSpec kStdControllerStringLists[kStdControllerStringListCount];
// The badge icon's mask as a region at its own origin (false without the icon).
bool badgeMaskRegion(StdPlayerInstance* r, RgnHandle rgn);
// MCDrawBadge: the badge plotted in the current port at the place the movie region gives; a new
// region of its mask there when asked (none without the icon or without a movie region).
VYStatus BarDrawBadge(StdPlayerInstance* r, RgnHandle movieRgn, RgnHandle* badgeRgn);
// The movie's drawing: the badge at its stored place while it is engaged.
void drawBadgeInMovie(StdPlayerInstance* r);

// The chapters (controller/chapters/): the current chapter's start and end in the movie's time
// scale; false when there are no chapters or no current one.
bool currentChapterSpan(StdPlayerInstance* r, TimeValue* start, TimeValue* end);
// Counts the movie's chapters again (after a movie change) and lays the bar out when the chapter
// pop-up's width changed.
void updateChapterCount(StdPlayerInstance* r);
// Takes the list (owned from here on; null: none) as updateChapterCount does after reading it.
void adoptChapterList(StdPlayerInstance* r, BKArrayRef list);
// The chapter's name (from 1) without a trailing CR, LF or NUL; kErrParam above the count or
// without a list (the string empty).
VYStatus getChapterName(StdPlayerInstance* r, Str255 out, SInt16 chapter);
TimeValue getChapterStartTime(StdPlayerInstance* r, SInt16 index0);
// The chapter holding the movie time (the last one catches the times outside the others);
// notice 102 when it changed.
SInt16 getCurrentChapterNumber(StdPlayerInstance* r);
// The chapter's start in the controller's scale (the click time for 0 or beyond the count).
void getChapterTime(StdPlayerInstance* r, TimeRecord* out, SInt16 chapter);
// The first chapter of that name, else 0.
SInt16 chapterNameToIndex(StdPlayerInstance* r, BKStringRef name);
// The menu's choice: the movie goes to the chapter's start.
void chapterSelected(StdPlayerInstance* r, SInt16 chapter);
// Releases the list (at Close).
void disposeChapters(StdPlayerInstance* r);

// The chapter pop-up (controller/chapters/chapter_menu.cpp).
// The current chapter's name in part 7 (application font, size 9, 8 pixels in from each side,
// dimmed while inactive), drawn into the current port; the chapter last drawn follows.
void drawChapterText(StdPlayerInstance* r);
// One chapter's name with the host's theme text in the box of the current port, cut at the end
// to its width; false for no such chapter. A context given is flushed when asked.
bool DrawChapterName(StdPlayerInstance* r, SInt16 chapter, const Rect* box, ZGContextRef context, bool flush);
// Moves the rectangle (global), keeping its size, onto the screen that holds the point (below the
// menu bar on the main screen): its top-left first, then its bottom-right.
void pinToDeviceRect(Rect* rect, Point where);
using ChapterNameProc = VYStatus (*)(void* refCon, Str255 out, SInt16 item);
using ChapterSelectProc = void (*)(void* refCon, SInt16 item);
// The menu of `count` items in a window of its own (window class 9) over `rect` (the current
// port's coordinates), the current item's line over it, pinned to the screen under `where`
// (global); while the button is held the item under the pointer is highlighted and handed to the
// select procedure (0 when the pointer left the menu; not for the first change). The item under
// the pointer when the button went up, 0 for none or when the window cannot be made.
SInt16 pseudoPopUpMenu(StdPlayerInstance* r, Point where, SInt16 count, SInt16 current, const Rect* rect,
                       ChapterNameProc nameProc, ChapterSelectProc selectProc, void* refCon);
// A click in the chapter pop-up (part 7): the movie stopped, the menu, the chosen chapter (with
// shift: selected) or the time of the click again, and play resumed at the rate it had.
void doChapterPopUpClick(StdPlayerInstance* r, Point where, UInt32 modifiers);

// ---- Component properties (controller/bar/bar_properties.cpp) ----
VYStatus BarGetPropertyInfo(StdPlayerInstance* r, ComponentPropertyClass propClass, ComponentPropertyID propID,
                            ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus BarGetProperty(StdPlayerInstance* r, ComponentPropertyClass propClass, ComponentPropertyID propID,
                        ByteCount bufferSize, void* buffer, ByteCount* sizeUsed);
VYStatus BarSetProperty(StdPlayerInstance* r, ComponentPropertyClass propClass, ComponentPropertyID propID,
                        ByteCount size, const void* value);
// Releases the property list and the interface dictionary kept for the instance (at Close).
void BarDisposePropertyCaches(StdPlayerInstance* r);
