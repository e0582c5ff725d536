// Window groups, window levels, mouse tracking regions and the display services of the screens.
//
// Groups: a window belongs to at most one group; a group has attributes and a level (0, the normal
// level, until set). Levels are recorded, not composed: the windows keep their layers (host/dialogs/
// windows.h) and tests read the levels back. A group is reference counted (created with one).
//
// Tracking regions: a region of the global plane with an ID; as the host's mouse crosses its edge
// (events taken from the queue, held-mouse moves, VYMoveMouse), an event of class 'mous' (kind 8
// entered, 9 left) goes to the application target with the region's ID as parameter 'mtid'.
//
// Displays: each screen of the device list is a display numbered from 1 in the list's order, and each
// display has a window-server service token.
#pragma once

#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"

// ---- Window groups and levels -----------------------------------------------------------------------

struct VYWindowGroupRecord;
using WindowGroupRef = VYWindowGroupRecord*;
using WindowGroupAttributes = UInt32;

// -50 without an output.
VYStatus CreateWindowGroup(WindowGroupAttributes attributes, WindowGroupRef* group);
void RetainWindowGroup(WindowGroupRef group);
// The last release frees it; its windows leave it. -50 for none.
VYStatus ReleaseWindowGroup(WindowGroupRef group);
// Puts the window into the group (null: out of any). -50 without a window.
VYStatus SetWindowGroup(WindowRef window, WindowGroupRef group);
WindowGroupRef GetWindowGroup(WindowRef window);  // null for none
VYStatus SetWindowGroupLevel(WindowGroupRef group, SInt32 level);
VYStatus GetWindowGroupLevel(WindowGroupRef group, SInt32* level);
WindowGroupAttributes VYGetWindowGroupAttributes(WindowGroupRef group);
// Level keys: kVYNormalWindowLevelKey gives the normal level, 0; other keys answer 0 too.
inline constexpr SInt32 kVYNormalWindowLevelKey = 4;
SInt32 ZGWindowLevelForKey(SInt32 key);

// ---- Mouse tracking regions --------------------------------------------------------------------------

struct MouseTrackingRegionID {
    OSType signature;
    SInt32 id;
};
struct VYMouseTrackingRecord;
using MouseTrackingRef = VYMouseTrackingRecord*;
inline constexpr OSType kVYEventClassMouse = 0x6D6F7573;  // 'mous'
inline constexpr UInt32 kVYEventMouseEntered = 8;
inline constexpr UInt32 kVYEventMouseExited = 9;
inline constexpr OSType kVYEventParamTrackingID = 0x6D746964;  // 'mtid': MouseTrackingRegionID
// A region (copied; global coordinates) of the window; the mouse counts as inside when it is in the
// region at creation. -50 without a window, a region or an output.
VYStatus CreateMouseTrackingRegion(WindowRef window, RgnHandle region, RgnHandle clip, UInt32 options,
                                   MouseTrackingRegionID id, void* refCon, void* target, MouseTrackingRef* out);
VYStatus ReleaseMouseTrackingRegion(MouseTrackingRef region);  // -50 for none
VYStatus GetMouseTrackingRegionID(MouseTrackingRef region, MouseTrackingRegionID* id);
// Moves the host's mouse to the global point (as an event taken would), crossing tracking regions.
void VYMoveMouse(Point global);

// ---- Displays ----------------------------------------------------------------------------------------

using DisplayIDType = UInt32;
// The display of a screen of the device list (1 = the first). kErrParam for a device not in the list:
// with failToMain the main screen's ID is given instead.
VYStatus DMGetDisplayIDByGDevice(GDHandle device, DisplayIDType* displayID, Boolean failToMain);
using VYWindowServerService = UInt32;
// The window-server service of a display (0 for a display that does not exist).
VYWindowServerService ZGSServiceForDisplayNumber(DisplayIDType display);
