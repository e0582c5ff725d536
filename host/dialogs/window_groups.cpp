/*
 * Keeps window groups, mouse tracking regions and display numbers for the window calls. Groups are
 * reference-counted records, and a separate list pairs each window with at most one group.
 * Tracking regions remember whether the mouse was last inside, so that MouseMovedForTracking can
 * turn a new position into entered and exited events. gLock guards the membership and tracking
 * lists and the last mouse position. Displays are numbered from 1 in device-list order.
 */
#include "host/dialogs/window_groups.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/window_internal.h"
#include "host/graphics/color_lookup.h"

struct VYWindowGroupRecord {
    // Starts at 1 for the creator, who gives it up through ReleaseWindowGroup.
    std::atomic<int> references{1};
    WindowGroupAttributes attributes = 0;
    SInt32 level = 0;
};

struct VYMouseTrackingRecord {
    WindowRef window = nullptr;
    RgnHandle region = nullptr;
    MouseTrackingRegionID id{};
    void* refCon = nullptr;
    // The side of the boundary at the last check; an event is due only when a new check differs.
    bool inside = false;
};

namespace {

std::recursive_mutex gLock;
std::vector<std::pair<WindowRef, WindowGroupRef>> gMembers;
std::vector<MouseTrackingRef> gTracking;
Point gLastMouse{};

}  // namespace

VYStatus CreateWindowGroup(WindowGroupAttributes attributes, WindowGroupRef* group) {
    if (!group) return kErrParam;
    auto* g = new VYWindowGroupRecord;
    g->attributes = attributes;
    *group = g;
    return kErrNone;
}

void RetainWindowGroup(WindowGroupRef group) {
    if (group) group->references.fetch_add(1);
}

// fetch_sub returns the count before the drop, so 1 marks the last reference. The memberships go
// before the record is deleted, or GetWindowGroup would return a dangling pointer.
VYStatus ReleaseWindowGroup(WindowGroupRef group) {
    if (!group) return kErrParam;
    if (group->references.fetch_sub(1) != 1) return kErrNone;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    gMembers.erase(std::remove_if(gMembers.begin(), gMembers.end(), [group](const auto& m) { return m.second == group; }),
                   gMembers.end());
    delete group;
    return kErrNone;
}

// Any earlier membership is removed first, so a window is in one group at most; a null group just
// takes it out. Membership holds no reference, so it does not keep the group alive.
VYStatus SetWindowGroup(WindowRef window, WindowGroupRef group) {
    if (!window) return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    gMembers.erase(std::remove_if(gMembers.begin(), gMembers.end(), [window](const auto& m) { return m.first == window; }),
                   gMembers.end());
    if (group) gMembers.emplace_back(window, group);
    return kErrNone;
}

WindowGroupRef GetWindowGroup(WindowRef window) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    for (const auto& [w, g] : gMembers)
        if (w == window) return g;
    return nullptr;
}

VYStatus SetWindowGroupLevel(WindowGroupRef group, SInt32 level) {
    if (!group) return kErrParam;
    group->level = level;
    return kErrNone;
}

VYStatus GetWindowGroupLevel(WindowGroupRef group, SInt32* level) {
    if (!group || !level) return kErrParam;
    *level = group->level;
    return kErrNone;
}

WindowGroupAttributes VYGetWindowGroupAttributes(WindowGroupRef group) {
    return group ? group->attributes : 0;
}

// Every key gives 0, the level a new group starts with.
SInt32 ZGWindowLevelForKey(SInt32) {
    return 0;
}

VYStatus CreateMouseTrackingRegion(WindowRef window, RgnHandle region, RgnHandle, UInt32, MouseTrackingRegionID id,
                                   void* refCon, void*, MouseTrackingRef* out) {
    if (!window || !region || !out) return kErrParam;
    RgnHandle copy = NewRgn();
    if (!copy) return kErrMemFull;
    // The record owns this copy, so the caller may change or dispose of its own region afterwards.
    CopyRgn(region, copy);
    auto* t = new VYMouseTrackingRecord;
    t->window = window;
    t->region = copy;
    t->id = id;
    t->refCon = refCon;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    Point where{};
    GetGlobalMouse(&where);
    // Starting from the mouse's real place means that a mouse already inside causes no entered
    // event until it has left and come back. The region is tested in global coordinates.
    t->inside = PtInRgn(where, copy);
    gTracking.push_back(t);
    *out = t;
    return kErrNone;
}

VYStatus ReleaseMouseTrackingRegion(MouseTrackingRef region) {
    if (!region) return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // The pointer is looked up before it is read, so one that isn't in the list gives kErrParam
    // instead of a second delete.
    auto it = std::find(gTracking.begin(), gTracking.end(), region);
    if (it == gTracking.end()) return kErrParam;
    gTracking.erase(it);
    DisposeRgn(region->region);
    delete region;
    return kErrNone;
}

VYStatus GetMouseTrackingRegionID(MouseTrackingRef region, MouseTrackingRegionID* id) {
    if (!region || !id) return kErrParam;
    *id = region->id;
    return kErrNone;
}

namespace vistrel::windows {

void MouseMovedForTracking(Point global) {
    // IDs are copied here under the lock, so sending an event never reads a record that an earlier
    // handler has released.
    std::vector<std::pair<MouseTrackingRegionID, bool>> crossings;
    {
        std::lock_guard<std::recursive_mutex> hold(gLock);
        // A repeated position can't cross a boundary, so the regions aren't tested again.
        if (global.h == gLastMouse.h && global.v == gLastMouse.v) return;
        gLastMouse = global;
        for (MouseTrackingRef t : gTracking) {
            const bool inside = PtInRgn(global, t->region);
            if (inside == t->inside) continue;
            t->inside = inside;
            crossings.emplace_back(t->id, inside);
        }
    }
    // Sent outside the lock: a handler may release regions.
    for (const auto& [id, entered] : crossings) {
        EventRef e = VYCreateEventRef(kVYEventClassMouse, entered ? kVYEventMouseEntered : kVYEventMouseExited);
        SetEventParameter(e, kVYEventParamTrackingID, kVYEventParamTrackingID, sizeof id, &id);
        SendEventToApplication(e);
        ReleaseEvent(e);
    }
}

}  // namespace vistrel::windows

// With two devices the second one gives 2. An unknown device falls back to the main device's
// number if failToMain is set, otherwise *displayID is left alone.
VYStatus DMGetDisplayIDByGDevice(GDHandle device, DisplayIDType* displayID, Boolean failToMain) {
    if (!displayID) return kErrParam;
    DisplayIDType n = 1;
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d), ++n)
        if (d == device) {
            *displayID = n;
            return kErrNone;
        }
    if (failToMain) {
        n = 1;
        for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d), ++n)
            if (d == GetMainDevice()) {
                *displayID = n;
                return kErrNone;
            }
    }
    return kErrParam;
}

// The walk only checks that the number exists: display 2 gives 0x5A470002 when there are two
// devices, while 0 or 3 gives 0.
VYWindowServerService ZGSServiceForDisplayNumber(DisplayIDType display) {
    DisplayIDType n = 1;
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d), ++n)
        if (n == display) return 0x5A470000u | display;  // 'ZG' and the number
    return 0;
}
