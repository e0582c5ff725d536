// Windows and screens. A window is the dialog layer's record without items (a dialog is the same record
// with items, so every call here takes a dialog too): a content rectangle on the global plane, a port of
// the content's size that the owner draws into, a class, a title, a place in the process's window list and
// an update region. What a person sees is made by a backend (host/dialogs/window_backend.h): by default the
// headless one, which composes the visible windows front to back into the screens' pixels (read with
// VYCopyScreenPixels); with a display named (VYSetWindowDisplay) the X11 one, one native window per
// visible window at its global place.
//
// Coordinates: a window's port has its own (local) coordinates, (0, 0) at the content's top-left;
// LocalToGlobal and GlobalToLocal move points between them and the global plane, where events, window
// bounds and screens lie. For a port that is not a window's, local and global points are the same.
//
// Structure: a document window has a title bar 20 pixels high above its content and a one-pixel frame
// around both; a floating window the same with a bar of 12 pixels; help and overlay windows are their
// content alone. The go-away box sits in the title bar, 8 pixels from the left, 12 pixels square; the grow
// box (resizable windows) is the content's bottom-right 15 x 15 pixels. Titles are kept, not drawn.
//
// Layers: help and overlay windows stay in front of floating windows, and floating windows in front of
// document windows; ordering calls move a window within its layer.
//
// Update regions live in each window's port in local coordinates: InvalRect and ValidRect (host/graphics/
// drawing.h) reach them when the current port is a window's. A window uncovered (another hidden, moved,
// sized, disposed or sent behind it, or itself shown or brought forward) gets the uncovered part of its
// content added. GetNextEvent and EventAvail give, after the queued events, an update event for the front
// visible window whose region is not empty, until BeginUpdate/EndUpdate empty it; before the queued events
// they give a deactivate and an activate event when the front document window has changed.
//
// User interface runs on one thread (VYUserInterfaceAllowed); the window list is the process's.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/gl/gl_context.h"
#include "host/graphics/graphics.h"

using WindowClass = uint32_t;
inline constexpr WindowClass kDocumentWindowClass = 1;
inline constexpr WindowClass kFloatingWindowClass = 2;
inline constexpr WindowClass kOverlayWindowClass = 3;  // composed over what lies below by its alpha
inline constexpr WindowClass kHelpWindowClass = 9;     // pop-ups and menus: no frame, always in front

using WindowAttributes = uint32_t;
inline constexpr WindowAttributes kWindowNoAttributes = 0;
inline constexpr WindowAttributes kWindowCloseBoxAttribute = 1u << 0;
inline constexpr WindowAttributes kWindowResizableAttribute = 1u << 4;

// Window definition IDs of NewCWindow: 0 and 8 document windows with a grow box, 4 without; 1, 2 and 3
// plain boxes (help class: no title bar). Others are document windows without a grow box.
inline constexpr SInt16 kDocumentProc = 0;
inline constexpr SInt16 kDBoxProc = 1;
inline constexpr SInt16 kPlainDBoxProc = 2;
inline constexpr SInt16 kNoGrowDocProc = 4;

// Region codes of GetWindowRegion and GetWindowBounds (global coordinates).
using WindowRegionCode = uint16_t;
inline constexpr WindowRegionCode kWindowGoAwayRgn = 2;
inline constexpr WindowRegionCode kWindowDragRgn = 5;  // the title bar
inline constexpr WindowRegionCode kWindowGrowRgn = 6;
inline constexpr WindowRegionCode kWindowStructureRgn = 32;
inline constexpr WindowRegionCode kWindowContentRgn = 33;
inline constexpr WindowRegionCode kWindowUpdateRgn = 34;

// FindWindow's part codes.
inline constexpr SInt16 kInDesk = 0;
inline constexpr SInt16 kInMenuBar = 1;
inline constexpr SInt16 kInContent = 3;
inline constexpr SInt16 kInDrag = 4;
inline constexpr SInt16 kInGrow = 5;
inline constexpr SInt16 kInGoAway = 6;

// An activate event's modifiers carry this bit; a deactivate event's do not.
inline constexpr uint16_t kActiveFlag = 0x0001;

// The front of the list, for `behind`.
inline WindowRef const kFirstWindowOfClass = reinterpret_cast<WindowRef>(-1);

// ---- Making and disposing ----

// A window of the class in bounds (its content, global), hidden, in front of its layer. -108 and no
// window when its port cannot be made; -50 for no output or an unknown class. An empty bounds makes a
// window of no content, which SizeWindow may grow.
VYStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* bounds,
                         WindowRef* window);
// The classic form: a window of the definition ID, shown when visible; placed in front when behind is
// kFirstWindowOfClass, at the back when it is null, else behind that window. storage is not used. Null
// (DialogError -108 or -50) on failure.
WindowRef NewCWindow(void* storage, const Rect* bounds, ConstStringPtr title, Boolean visible, SInt16 procID,
                     WindowRef behind, Boolean goAwayFlag, RefConType refCon);
WindowRef NewWindow(void* storage, const Rect* bounds, ConstStringPtr title, Boolean visible, SInt16 procID,
                    WindowRef behind, Boolean goAwayFlag, RefConType refCon);
// Takes the window out of the list and frees it with its port (null passes). A dialog is freed by
// VYCloseDialog, which does the same.
void DisposeWindow(WindowRef window);
void ReleaseWindow(WindowRef window);

// ---- What a window is ----

CGrafPtr GetWindowPort(WindowRef window);  // null for no window
CGrafPtr GetDialogPort(DialogRef dialog);
// The window whose port this is, or null.
WindowRef GetWindowFromPort(CGrafPtr port);
// Makes the window's port the current port.
void SetPortWindowPort(WindowRef window);
WindowClass VYGetWindowClass(WindowRef window);
void SetWTitle(WindowRef window, ConstStringPtr title);
void GetWTitle(WindowRef window, Str255 title);
// The region's bounds (global): structure, content, title bar, go-away and grow boxes (empty where the
// window has none), update region. -50 for no window, an unknown code or no output.
VYStatus GetWindowBounds(WindowRef window, WindowRegionCode code, Rect* bounds);
VYStatus GetWindowRegion(WindowRef window, WindowRegionCode code, RgnHandle region);

// ---- Place and order ----

// Content's top-left to (h, v), global; the content's size stays, clamped so that it stays on the
// 16-bit plane. front also selects it.
void MoveWindow(WindowRef window, SInt16 h, SInt16 v, Boolean front);
// Drags the window from a press at startPoint (global) until the button is released (the mouse followed
// as tracking loops follow it, host/dialogs/events.h), then moves its content by the distance the mouse
// went when the release lies inside boundsRect (global; null: anywhere), else leaves it where it was. The
// window is selected unless the command key is held.
void DragWindow(WindowRef window, Point startPoint, const Rect* boundsRect);
// Alignment: the procedure (its record: host/interfaces/seqgrab_types.h) is given a rectangle, global,
// and moves it where it belongs; the window moves by the same distance. AlignWindow aligns alignmentRect
// (null: the window's content) and moves the window after it. DragAlignedWindow drags as DragWindow
// does, then aligns the rectangle (alignmentRect moved with the window, or the content) at the new place
// before the window is moved there. A null or empty procedure record leaves the alignment out.
struct VYAlignmentProcRecord;
void AlignWindow(WindowRef window, Boolean front, const Rect* alignmentRect, const VYAlignmentProcRecord* proc);
void DragAlignedWindow(WindowRef window, Point startPoint, const Rect* boundsRect, const Rect* alignmentRect,
                       const VYAlignmentProcRecord* proc);
// Grows the window from a press at startPoint (global) in its grow box until the button is released (the
// mouse followed as DragWindow follows it): the content's size plus the distance the mouse went, held
// within sizeRect (top and left: the smallest height and width; bottom and right: the largest). Returns
// the new size as height << 16 | width, or 0 when the release leaves the size as it was. The window is
// not sized: the caller does that.
SInt32 GrowWindow(WindowRef window, Point startPoint, const Rect* sizeRect);
// Drags an outline of the region (local coordinates of the current port) from startPoint (local) until
// the button is released. The mouse is held within limitRect; with axis 1 only its horizontal movement
// counts, with axis 2 only its vertical. Returns the distance moved as v << 16 | (h & 0xFFFF), or
// 0x80008000 when the release lies outside slopRect (null: nowhere is outside). The region is not moved.
inline constexpr SInt16 kVYNoConstraint = 0, kVYHorizontalAxisOnly = 1, kVYVerticalAxisOnly = 2;
inline constexpr SInt32 kVYDragOutsideSlop = static_cast<SInt32>(0x80008000u);
SInt32 DragGrayRgn(RgnHandle region, Point startPoint, const Rect* limitRect, const Rect* slopRect, SInt16 axis,
                   void* actionProc);
// The outline of the last DragGrayRgn on this thread (its bounds, local), for tests.
Rect VYLastGrayRgnBounds();
// Content's size to w x h (negative sides as 0, clamped to the plane); the port's pixels follow (kept
// where they overlap). With update, the new part of the content is added to the update region. A port
// that cannot be grown leaves the window as it was (DialogError -108).
void SizeWindow(WindowRef window, SInt16 w, SInt16 h, Boolean update);
// Brings the window to the front of its layer and makes it the highlighted (active) document window.
void SelectWindow(WindowRef window);
void BringToFront(WindowRef window);
// Puts the window right behind behindWindow (null: at the back of its layer).
void SendBehind(WindowRef window, WindowRef behindWindow);
void HiliteWindow(WindowRef window, Boolean hilite);
Boolean IsWindowHilited(WindowRef window);
// The front visible window (any class), the front visible document window.
WindowRef FrontWindow();
WindowRef FrontNonFloatingWindow();
// The process's window list, front to back (hidden windows included).
WindowRef GetWindowList();
WindowRef GetNextWindow(WindowRef window);

// ---- Finding and coordinates ----

// The part of the screen under a global point: the menu bar, a visible window's part (*window that
// window), or the desk (*window null).
SInt16 FindWindow(Point where, WindowRef* window);
// Points of the current port between its local coordinates and the global plane (the same for a port
// that is not a window's); results past the 16-bit range are clamped.
void LocalToGlobal(Point* point);
void GlobalToLocal(Point* point);

// ---- Update regions ----

// Rectangles and regions in the window's local coordinates. -50 for no window or no rectangle.
VYStatus InvalWindowRect(WindowRef window, const Rect* bounds);
VYStatus InvalWindowRgn(WindowRef window, RgnHandle region);
VYStatus ValidWindowRect(WindowRef window, const Rect* bounds);
VYStatus ValidWindowRgn(WindowRef window, RgnHandle region);
// Starts redrawing the window: its port's visible region is cut to the update region, which is emptied;
// EndUpdate puts the visible region back and presents what was redrawn. Pairs do not nest.
void BeginUpdate(WindowRef window);
void EndUpdate(WindowRef window);

// ---- Screens ----

// The screens are the host's device list (LMGetDeviceList, linked by gdNextGD), the first the main
// screen with the menu bar across its top. At start one screen of 640 x 480 at 32 bits; with a display
// the main screen takes the display's size.
struct VYScreenSpec {
    Rect bounds;         // global; the main screen's top-left is (0, 0)
    OSType pixelFormat;  // a format host/graphics draws (1, 2, 4, 8 indexed, 16, 32, or grey)
};
// Replaces the screens (for tests and the backends): kErrParam for none, more than 8, a main screen not at
// (0, 0), an empty bounds or another format. Windows stay where they are.
VYStatus VYSetScreens(const VYScreenSpec* screens, int count);
// The height of the menu bar on the main screen (20 unless the host's setting changed it).
SInt16 GetMBarHeight();
// The host's setting of that height (0 to 200; kErrParam otherwise), for the backends and tests.
VYStatus VYSetMenuBarHeight(SInt16 height);
// The desk: every screen less the menu bar (a new region the caller disposes).
RgnHandle GetGrayRgn();
// The screen whose rectangle holds the point (the main screen when none does), its rectangle, and that
// rectangle less the menu bar on the main screen: what a pop-up window is pinned to.
GDHandle VYGetScreenAt(Point where, Rect* screenRect, Rect* usableRect);
// The main screen's rectangle less the menu bar; the main screen in *device when asked.
void GetBestDeviceRect(GDHandle* device, Rect* rect);
// The seed of a screen's colours (its colour table's seed, 0 for a direct screen).
int32_t VYGetScreenSeed(GDHandle screen);
// Copies the part r (global) of what the screens show into dst's dstRect (scaled as CopyBits scales).
// Headless, the visible windows are composed first; with a display, the host's own composition of the
// same windows is given (what the display shows is read with the display's own tools).
VYStatus VYCopyScreenPixels(const Rect* r, PixMapHandle dst, const Rect* dstRect);
// The window's content as it is shown, into dst at its top-left (32-bit ARGB): with a display, read back
// from the window system's own window (kErrIO when it cannot be read, as for a window not yet shown);
// headless, the window's port. kErrParam without a window or a destination.
VYStatus VYCopyWindowShownPixels(WindowRef window, PixMapHandle dst);

// ---- The display ----

// Names the display the windows appear on: the X11 backend on that display, or headless for null or
// an empty name. The display's default visual must be TrueColor of depth 24 or 32. On failure the host
// stays (or becomes) headless and the status says why: kErrIO when the display does not answer,
// kErrColorDepth for a visual refused. Windows that exist move to the new backend; the main screen takes
// the display's size (headless again, the screens stay as they were). A display that goes away later
// leaves the host headless.
VYStatus VYSetWindowDisplay(const char* name);
// The display in use ("" headless).
const char* VYGetWindowDisplay();
// An OpenGL surface drawing into the window (host/gl/gl_context.h, ZGLSetCurrentWindowSurface): with a
// display only; headless kZGLBadDisplay, and kZGLBadDrawable for a window without a native one.
ZGLError VYGLCreateWindowSurface(WindowRef window, ZGLWindowSurfaceObj* surface);
// The backend's native handles of a window, for OpenGL window surfaces: the display connection, the
// native window and its visual's ID; false headless or for a window that is not shown natively.
bool VYGetNativeWindow(WindowRef window, void** display, unsigned long* nativeWindow, unsigned long* visualID);
