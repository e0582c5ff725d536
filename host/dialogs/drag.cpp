// Drag and drop without a window server (host/dialogs/drag.h).
#include "host/dialogs/drag.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/dialogs/windows.h"

// Keeps drags as plain in-memory records of items and their typed flavours, and plays a drop from
// a script rather than from real mouse input. A caller fills a drag, sets a target with
// VYSetDragTarget, then calls TrackDrag, which either runs the handlers installed for the target
// window or, for a folder target, asks for the promised flavours. Data that a flavour lacks is
// fetched from the drag's send procedure on the first read. Handlers, target, last outline and
// last image are shared by all drags through State(), while items, mouse, attributes and hilite
// belong to each drag.
struct OpaqueDragRef {
    struct Flavor {
        FlavorType type = 0;
        FlavorFlags flags = 0;
        // Separate from data being empty: a flavour added with a non-null pointer and size 0 has
        // data, while one added with a null pointer is a promise for the send procedure to fill.
        bool hasData = false;
        std::vector<UInt8> data;
    };
    struct Item {
        DragItemRef ref = 0;
        Rect bounds{};
        std::vector<Flavor> flavors;
    };
    std::vector<Item> items;
    DragSendDataProcPtr send = nullptr;
    void* sendRefCon = nullptr;
    Point mouse{};
    std::string dropFolder;  // set while the drag is dropped on a folder
    // One flag for the whole drag, so while the procedure runs no flavour of this drag is sent
    // for, not just the one being asked about.
    bool sending = false;    // inside the send procedure: a flavour it asks for is not sent again
    WindowRef sender = nullptr;
    DragAttributes attributes = kDragHasLeftSenderWindow;
    VYDragHiliteRecord hilite;
};

namespace {

template <typename P>
struct Handler {
    P proc;
    WindowRef window;
    void* refCon;
};

// Process-wide state behind State(). The target is meaningful only when targetSet is true: a
// non-null targetWindow then means path holds at least one point, and a null one means a drop on
// folder.
struct DragState {
    std::vector<Handler<DragTrackingHandlerProcPtr>> tracking;
    std::vector<Handler<DragReceiveHandlerProcPtr>> receive;
    bool translucency = false;
    bool targetSet = false;
    WindowRef targetWindow = nullptr;
    std::vector<Point> path;
    std::string folder;
    // Owned here. TrackDrag allocates it on first use and copies later outlines into it;
    // VYClearDragTarget disposes of it.
    RgnHandle lastOutline = nullptr;
    VYDragImageRecord lastImage;
};

DragState& State() {
    static DragState s;
    return s;
}

// A null drag gives null, so callers that go through here report kErrNoSuchDragItem for it. The
// pointer aims into a vector and is good only until an item is added.
OpaqueDragRef::Item* findItem(DragRef drag, DragItemRef ref) {
    if (!drag) return nullptr;
    for (auto& it : drag->items)
        if (it.ref == ref) return &it;
    return nullptr;
}

OpaqueDragRef::Flavor* findFlavor(OpaqueDragRef::Item* item, FlavorType type) {
    if (!item) return nullptr;
    for (auto& f : item->flavors)
        if (f.type == type) return &f;
    return nullptr;
}

// The flavour with its data, asked of the send procedure when it has none yet.
VYStatus flavorWithData(DragRef drag, DragItemRef ref, FlavorType type, OpaqueDragRef::Flavor** out) {
    *out = nullptr;
    OpaqueDragRef::Item* item = findItem(drag, ref);
    if (!item) return kErrNoSuchDragItem;
    OpaqueDragRef::Flavor* f = findFlavor(item, type);
    if (!f) return kErrNoSuchFlavor;
    // Data already present is never asked for again. A request made from inside the send procedure
    // skips this block and gets the flavour as it stands, which stops endless recursion.
    if (!f->hasData && drag->send && !drag->sending) {
        drag->sending = true;
        const VYStatus err = drag->send(type, drag->sendRefCon, ref, drag);
        drag->sending = false;
        if (err) return err;
        // The procedure may have added flavours: find it again.
        f = findFlavor(findItem(drag, ref), type);
        // The procedure may return success without storing anything. The flavour is then handed
        // back with empty data, and since hasData is still false, the next read asks again.
        if (!f) return kErrNoSuchFlavor;
    }
    *out = f;
    return kErrNone;
}

}  // namespace

VYStatus NewDrag(DragRef* drag) {
    if (!drag) return kErrParam;
    *drag = new (std::nothrow) OpaqueDragRef;
    return *drag ? kErrNone : kErrMemFull;
}

VYStatus DisposeDrag(DragRef drag) {
    delete drag;
    return kErrNone;
}

// Creates the item on the first flavour added under a new ref, so items have no separate add call.
// A type the item already holds is refused with kErrParam; SetDragItemFlavorData is the way to
// change its bytes.
VYStatus AddDragItemFlavor(DragRef drag, DragItemRef ref, FlavorType type, const void* data, Size size,
                           FlavorFlags flags) {
    if (!drag || size < 0) return kErrParam;
    try {
        OpaqueDragRef::Item* item = findItem(drag, ref);
        if (!item) {
            drag->items.push_back({});
            item = &drag->items.back();
            item->ref = ref;
        }
        if (findFlavor(item, type)) return kErrParam;
        OpaqueDragRef::Flavor f;
        f.type = type;
        f.flags = flags;
        // With null data the size is ignored and the flavour is only promised.
        if (data) {
            const auto* p = static_cast<const UInt8*>(data);
            f.data.assign(p, p + size);
            f.hasData = true;
        }
        item->flavors.push_back(std::move(f));
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

// Writes a piece of a flavour that already exists; a send procedure can use it to deliver promised
// data.
VYStatus SetDragItemFlavorData(DragRef drag, DragItemRef ref, FlavorType type, const void* data, Size size,
                               UInt32 offset) {
    OpaqueDragRef::Item* item = findItem(drag, ref);
    if (!item) return kErrNoSuchDragItem;
    OpaqueDragRef::Flavor* f = findFlavor(item, type);
    if (!f) return kErrNoSuchFlavor;
    if (size < 0 || (size > 0 && !data)) return kErrParam;
    try {
        // The buffer grows to fit but never shrinks. With 4 bytes held, offset 6 and size 3, end
        // is 9: bytes 4 and 5 become zero and the new bytes land in 6 to 8.
        const size_t end = static_cast<size_t>(offset) + static_cast<size_t>(size);
        if (f->data.size() < end) f->data.resize(end);
        if (size > 0) std::memcpy(f->data.data() + offset, data, static_cast<size_t>(size));
        // Even a write of size 0 counts as delivery, so the send procedure is not asked for this
        // flavour afterwards.
        f->hasData = true;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus SetDragSendProc(DragRef drag, DragSendDataProcPtr proc, void* refCon) {
    if (!drag) return kErrParam;
    drag->send = proc;
    drag->sendRefCon = refCon;
    return kErrNone;
}

VYStatus SetDragItemBounds(DragRef drag, DragItemRef ref, const Rect* bounds) {
    OpaqueDragRef::Item* item = findItem(drag, ref);
    if (!item) return kErrNoSuchDragItem;
    if (!bounds) return kErrParam;
    item->bounds = *bounds;
    return kErrNone;
}

VYStatus GetDragItemBounds(DragRef drag, DragItemRef ref, Rect* bounds) {
    OpaqueDragRef::Item* item = findItem(drag, ref);
    if (!item) return kErrNoSuchDragItem;
    if (!bounds) return kErrParam;
    *bounds = item->bounds;
    return kErrNone;
}

// Capped at 65535, the largest index the UInt16 parameter of GetDragItemReferenceNumber can reach.
VYStatus CountDragItems(DragRef drag, UInt16* count) {
    if (!drag || !count) return kErrParam;
    *count = static_cast<UInt16>(std::min<size_t>(drag->items.size(), 0xFFFF));
    return kErrNone;
}

VYStatus GetDragItemReferenceNumber(DragRef drag, UInt16 index, DragItemRef* ref) {
    if (!drag || !ref) return kErrParam;
    // Indexes count from 1: index 1 reads items[0], and 0 is refused.
    if (index < 1 || index > drag->items.size()) return kErrNoSuchDragItem;
    *ref = drag->items[index - 1u].ref;
    return kErrNone;
}

VYStatus CountDragItemFlavors(DragRef drag, DragItemRef ref, UInt16* count) {
    OpaqueDragRef::Item* item = findItem(drag, ref);
    if (!item) return kErrNoSuchDragItem;
    if (!count) return kErrParam;
    *count = static_cast<UInt16>(std::min<size_t>(item->flavors.size(), 0xFFFF));
    return kErrNone;
}

VYStatus GetFlavorType(DragRef drag, DragItemRef ref, UInt16 index, FlavorType* type) {
    OpaqueDragRef::Item* item = findItem(drag, ref);
    if (!item) return kErrNoSuchDragItem;
    if (!type) return kErrParam;
    if (index < 1 || index > item->flavors.size()) return kErrNoSuchFlavor;
    *type = item->flavors[index - 1u].type;
    return kErrNone;
}

// Does not call the send procedure, and flags may be null, so this can test whether a flavour
// exists without fetching its data.
VYStatus GetFlavorFlags(DragRef drag, DragItemRef ref, FlavorType type, FlavorFlags* flags) {
    OpaqueDragRef::Item* item = findItem(drag, ref);
    if (!item) return kErrNoSuchDragItem;
    OpaqueDragRef::Flavor* f = findFlavor(item, type);
    if (!f) return kErrNoSuchFlavor;
    if (flags) *flags = f->flags;
    return kErrNone;
}

// Asking for the size of a promised flavour runs the send procedure, since the size is known only
// from the bytes.
VYStatus GetFlavorDataSize(DragRef drag, DragItemRef ref, FlavorType type, Size* size) {
    if (!size) return kErrParam;
    OpaqueDragRef::Flavor* f = nullptr;
    if (VYStatus err = flavorWithData(drag, ref, type, &f)) return err;
    *size = static_cast<Size>(f->data.size());
    return kErrNone;
}

VYStatus GetFlavorData(DragRef drag, DragItemRef ref, FlavorType type, void* buffer, Size* size, UInt32 offset) {
    if (!size || *size < 0 || (*size > 0 && !buffer)) return kErrParam;
    OpaqueDragRef::Flavor* f = nullptr;
    if (VYStatus err = flavorWithData(drag, ref, type, &f)) return err;
    // Example: 10 bytes held, offset 4 and room for 20 gives have = 6, so 6 bytes are copied and
    // *size becomes 6. An offset at or past the end copies nothing and still succeeds with *size
    // 0.
    const size_t have = f->data.size() > offset ? f->data.size() - offset : 0;
    const size_t n = std::min(have, static_cast<size_t>(*size));
    if (n) std::memcpy(buffer, f->data.data() + offset, n);
    *size = static_cast<Size>(n);
    return kErrNone;
}

VYStatus GetDragMouse(DragRef drag, Point* mouse, Point* pinned) {
    if (!drag) return kErrParam;
    if (mouse) *mouse = drag->mouse;
    // No pinning is done: both results are the same point.
    if (pinned) *pinned = drag->mouse;
    return kErrNone;
}

// Succeeds only while TrackDrag is dropping on a folder, which in practice means from within the
// send procedure. The capacity must include the terminating zero: "/tmp" needs 5 bytes.
VYStatus VYGetDropFolder(DragRef drag, char* path, size_t capacity) {
    if (!drag || !path || drag->dropFolder.empty() || drag->dropFolder.size() + 1 > capacity) return kErrParam;
    std::memcpy(path, drag->dropFolder.c_str(), drag->dropFolder.size() + 1);
    return kErrNone;
}

VYStatus SetDragImage(DragRef drag, PixMapHandle image, RgnHandle mask, Point offset, UInt32 flags) {
    if (!drag) return kErrParam;
    DragState& s = State();
    // Checked before the image, so with translucency off even a null image reports
    // kErrDragImageUnavailable.
    if (!s.translucency) return kErrDragImageUnavailable;
    if (!image || !*image) return kErrParam;
    VYDragImageRecord rec;
    rec.imageBounds = (*image)->bounds;
    if (mask) GetRegionBounds(mask, &rec.maskBounds);
    rec.offset = offset;
    rec.flags = flags;
    rec.set = true;
    // Stored only once complete, so a refused call leaves the previous record in place. Only the
    // bounds are kept, not the pixels or the handles.
    s.lastImage = rec;
    return kErrNone;
}

VYDragImageRecord VYLastDragImage() {
    return State().lastImage;
}

void VYSetDragTranslucencyAvailable(bool available) {
    State().translucency = available;
}

VYStatus InstallTrackingHandler(DragTrackingHandlerProcPtr handler, WindowRef window, void* refCon) {
    if (!handler) return kErrParam;
    try {
        State().tracking.push_back({handler, window, refCon});
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus RemoveTrackingHandler(DragTrackingHandlerProcPtr handler, WindowRef window) {
    auto& v = State().tracking;
    // Matches on procedure and window but not on refCon, and removes the first match only. A
    // handler installed twice must be removed twice.
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& h) { return h.proc == handler && h.window == window; });
    if (it == v.end()) return kErrParam;
    v.erase(it);
    return kErrNone;
}

VYStatus InstallReceiveHandler(DragReceiveHandlerProcPtr handler, WindowRef window, void* refCon) {
    if (!handler) return kErrParam;
    try {
        State().receive.push_back({handler, window, refCon});
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus RemoveReceiveHandler(DragReceiveHandlerProcPtr handler, WindowRef window) {
    auto& v = State().receive;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& h) { return h.proc == handler && h.window == window; });
    if (it == v.end()) return kErrParam;
    v.erase(it);
    return kErrNone;
}

VYStatus VYSetDragTarget(WindowRef window, const Point* path, size_t count, const char* folder) {
    DragState& s = State();
    // A window target needs at least one point, which TrackDrag and WaitMouseMoved rely on when
    // they call path.front(). A folder target needs only a non-null folder.
    if (window ? (!path || count == 0) : !folder) return kErrParam;
    try {
        s.path.assign(path, path + (window ? count : 0));
        s.folder = window ? std::string() : std::string(folder);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    s.targetWindow = window;
    s.targetSet = true;
    return kErrNone;
}

void VYClearDragTarget() {
    DragState& s = State();
    s.targetSet = false;
    s.targetWindow = nullptr;
    s.path.clear();
    s.folder.clear();
    // The kept outline goes too: nothing of the scripted drags is left behind.
    if (s.lastOutline) DisposeRgn(s.lastOutline);
    s.lastOutline = nullptr;
}

// Returns a fresh copy that the caller must dispose of, or null when no outline is kept or the
// region can't be allocated.
RgnHandle VYLastDragOutline() {
    RgnHandle r = State().lastOutline;
    if (!r) return nullptr;
    RgnHandle copy = NewRgn();
    if (copy) CopyRgn(r, copy);
    return copy;
}

VYStatus TrackDrag(DragRef drag, const EventRecord* event, RgnHandle outline) {
    if (!drag) return kErrParam;
    DragState& s = State();
    if (outline) {
        if (!s.lastOutline) s.lastOutline = NewRgn();
        if (s.lastOutline) CopyRgn(outline, s.lastOutline);
    }
    if (event) drag->mouse = event->where;
    // With no target set the drag counts as cancelled, but the outline and the event's mouse
    // position have already been recorded.
    if (!s.targetSet) return kErrUserCanceled;
    if (!s.targetWindow) {
        // Set before any flavour is requested so the send procedure can find the destination
        // through VYGetDropFolder.
        drag->dropFolder = s.folder;
        VYStatus first = kErrNone;
        // Goes by index and copies the ref because the send procedure may add items, which can
        // move the vector; items added that way are visited too.
        for (size_t i = 0; i < drag->items.size(); ++i) {
            const DragItemRef ref = drag->items[i].ref;
            UInt8 promise[14] = {};
            Size n = sizeof promise;
            // Items without a full 14-byte record are skipped without error. The last four bytes,
            // from offset 10, name the flavour that is really promised.
            if (GetFlavorData(drag, ref, FourCC("pkfs"), promise, &n, 0) != kErrNone || n < 14) continue;
            const FlavorType promised = LoadBE32(promise + 10);
            // Asking for the size is what triggers the send procedure for the promised flavour;
            // the number itself is not used. An error does not stop the loop, and the first one is
            // returned at the end.
            Size size = 0;
            const VYStatus err = GetFlavorDataSize(drag, ref, promised, &size);
            if (err && !first) first = err;
        }
        drag->dropFolder.clear();
        return first;
    }
    // The handlers of the target window, as they stand when the drag starts (a handler may remove itself).
    const auto tracking = [&] {
        std::vector<Handler<DragTrackingHandlerProcPtr>> v;
        for (const auto& h : s.tracking)
            if (h.window == s.targetWindow) v.push_back(h);
        return v;
    }();
    const auto receive = [&] {
        std::vector<Handler<DragReceiveHandlerProcPtr>> v;
        for (const auto& h : s.receive)
            if (h.window == s.targetWindow) v.push_back(h);
        return v;
    }();
    // Copied along with the window because a handler may set or clear the target while the drag
    // runs. Likewise, a handler removed midway still gets the remaining messages of this drag.
    const std::vector<Point> path = s.path;
    const WindowRef window = s.targetWindow;
    auto tell = [&](DragTrackingMessage message) {
        for (const auto& h : tracking) h.proc(message, window, h.refCon, drag);
    };
    drag->mouse = path.front();
    // A drag with no sender has a null sender window, so it always takes the first branch. Bits
    // are only added here; VYSetDragSenderWindow is what resets them.
    if (window != drag->sender) drag->attributes |= kDragHasLeftSenderWindow;
    else drag->attributes |= kDragInsideSenderWindow;
    tell(kDragTrackingEnterHandler);
    tell(kDragTrackingEnterWindow);
    for (const Point& p : path) {
        drag->mouse = p;
        tell(kDragTrackingInWindow);
    }
    // Stands when the window has no receive handler. Otherwise handlers run in installation order
    // until one returns kErrNone, and if none does, the last one's error is returned.
    VYStatus status = kErrDragNotAccepted;
    for (const auto& h : receive) {
        status = h.proc(window, h.refCon, drag);
        if (status == kErrNone) break;
    }
    // The leave messages follow the receive handlers and are sent whether or not the drop was
    // accepted.
    tell(kDragTrackingLeaveWindow);
    tell(kDragTrackingLeaveHandler);
    return status;
}

// Compares only the first scripted point with the initial one: a path that starts at the initial
// point gives false even if later points differ. A folder target always counts as moved.
Boolean WaitMouseMoved(Point initial) {
    const DragState& s = State();
    if (!s.targetSet) return false;
    if (!s.targetWindow) return true;
    return s.path.front().h != initial.h || s.path.front().v != initial.v;
}

VYStatus GetDragAttributes(DragRef drag, DragAttributes* flags) {
    if (!drag || !flags) return kErrParam;
    *flags = drag->attributes;
    return kErrNone;
}

VYStatus VYSetDragSenderWindow(DragRef drag, WindowRef window) {
    if (!drag) return kErrParam;
    drag->sender = window;
    // Replaces all attributes, including bits gathered by an earlier TrackDrag. A null window
    // restores the value a new drag starts with.
    drag->attributes = window ? kDragInsideSenderApplication : kDragHasLeftSenderWindow;
    return kErrNone;
}

// Draws nothing; it records the bounding box of the frame, the inside flag and a running count of
// calls.
VYStatus ShowDragHilite(DragRef drag, RgnHandle hiliteFrame, Boolean inside) {
    if (!drag || !hiliteFrame) return kErrParam;
    GetRegionBounds(hiliteFrame, &drag->hilite.bounds);
    drag->hilite.shown = true;
    drag->hilite.inside = inside;
    ++drag->hilite.shows;
    return kErrNone;
}

VYStatus HideDragHilite(DragRef drag) {
    if (!drag) return kErrParam;
    // The bounds and inside flag of the last show stay readable after hiding.
    drag->hilite.shown = false;
    ++drag->hilite.hides;
    return kErrNone;
}

VYDragHiliteRecord VYGetDragHilite(DragRef drag) {
    return drag ? drag->hilite : VYDragHiliteRecord{};
}
