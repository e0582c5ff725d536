// How windows reach a screen: the backend interface the window manager (host/dialogs/windows.h) drives.
// A backend makes, destroys, moves, sizes, shows, hides and orders native windows for the host's windows,
// presents a region of a window's port, and polls native events into the event queue
// (host/dialogs/events.h). Two backends: the headless one (the default), which composes the screens'
// pixels itself, and the X11 one (host/dialogs/x11/), the only code that includes Xlib.
//
// Every call runs on the user-interface thread, under the window manager's lock.
#pragma once

#include <vector>

#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"

// A backend's own record of one window.
struct VYNativeWindow {
    virtual ~VYNativeWindow() = default;
};

class VYWindowBackend {
  public:
    virtual ~VYWindowBackend() = default;
    virtual bool Headless() const = 0;
    // A native window for the window (hidden, at its content's place); false when none could be made
    // (the window then lives without one).
    virtual bool Make(WindowRef window) = 0;
    virtual void Destroy(WindowRef window) = 0;
    // The window's content moved or changed size (its port already has the new size).
    virtual void Move(WindowRef window) = 0;
    virtual void Size(WindowRef window) = 0;
    virtual void Show(WindowRef window) = 0;
    virtual void Hide(WindowRef window) = 0;
    // The window's title changed (the window system shows it where it shows titles).
    virtual void Retitle(WindowRef window) { (void)window; }
    // The visible windows in their order, front first (after any change of order).
    virtual void Restack(const std::vector<WindowRef>& frontToBack) = 0;
    // Shows what the window's port holds in region (local coordinates). onlyChanged: what differs from
    // what was presented last (the periodic present after drawing that no call announced).
    virtual void Present(WindowRef window, RgnHandle region, bool onlyChanged) = 0;
    // Native events into the event queue.
    virtual void Poll() = 0;
    // False once the backend can no longer show anything (its display went away).
    virtual bool Alive() const = 0;
    // The window's content as the window system shows it, into dst (32-bit ARGB, the content's size at
    // its top-left); false when the backend does not read its windows back.
    virtual bool ReadBack(WindowRef window, PixMapHandle dst) {
        (void)window, (void)dst;
        return false;
    }
    // The cursor the windows show: a theme cursor (theme, with data null), or a 16 x 16 cursor of one
    // bit a pixel (data and mask 32 bytes each, rows of two bytes, the leftmost pixel in the top bit)
    // with its hot spot.
    virtual void SetCursor(UInt32 theme, const uint8_t* data, const uint8_t* mask, Point hotSpot) {
        (void)theme, (void)data, (void)mask, (void)hotSpot;
    }
    // Native handles for OpenGL window surfaces.
    virtual bool Native(WindowRef, void** display, unsigned long* window, unsigned long* visualID) {
        (void)display, (void)window, (void)visualID;
        return false;
    }
};

// The X11 backend on the named display, or null with the status (host/dialogs/windows.h,
// VYSetWindowDisplay). *screenBounds receives the display's size.
VYWindowBackend* VYOpenX11Backend(const char* name, VYStatus* status, Rect* screenBounds);
