// Wired events: delivery to one object, event records and lists, the object under a point, and the
// rollover and mouse-down tracking that turns the mouse into events.
#include "controller/wired/events/wired_events.h"

#include <cstring>

#include "controller/common/std_key_focus.h"
#include "host/atoms/atom_container.h"
#include "host/atoms/xml_list.h"
#include "host/core/geometry.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/wired_actions.h"
#include "host/movies/movies.h"

namespace {

// Answers null when the track is null or has no media, so callers need just one test before asking
// the handler anything.
ComponentInstance HandlerOf(Track track) {
    Media m = track ? GetTrackMedia(track) : nullptr;
    return m ? GetMediaHandler(m) : nullptr;
}

// The modifier keys held, in the event record's bits; none without user input.
UInt32 ModifierKeys(StdPlayerInstance* r) {
    // The global keyboard is not read at all when the controller takes no user input. The bits add
    // up otherwise: command and shift held together give 0x300.
    if (r->noUserInput) return 0;
    KeyMap keys{};
    GetKeys(keys);
    UInt32 m = 0;
    if (VYIsKeyInMap(keys, kVYKeyCodeCommand)) m |= 0x100;
    if (VYIsKeyInMap(keys, kVYKeyCodeShift)) m |= 0x200;
    if (VYIsKeyInMap(keys, kVYKeyCodeOption)) m |= 0x800;
    if (VYIsKeyInMap(keys, kVYKeyCodeControl)) m |= 0x1000;
    return m;
}

// Vertical goes in the high half, horizontal in the low. Each coordinate passes through UInt16
// first, because a negative h would otherwise be sign-extended over the vertical half: v = 10, h =
// -1 gives 0x000AFFFF.
UInt32 PackPoint(Point p) {
    return static_cast<UInt32>(static_cast<UInt16>(p.v)) << 16 | static_cast<UInt16>(p.h);
}

// The atom under `parent` (searched depth first) that holds `atom` as a child; 0 when none.
VYAtom ParentOf(VYAtomContainer c, VYAtom parent, VYAtom atom, int depth) {
    // Bounds the recursion: a container nested deeper than this is treated as not holding the
    // atom.
    if (depth > 64) return 0;
    // A child of 0 asks for the first one; each later round passes the last child found to get the
    // next.
    VYAtom child = 0;
    while (VYNextChildAnyType(c, parent, child, &child) == kErrNone && child) {
        if (child == atom) return parent;
        if (VYAtom found = ParentOf(c, child, atom, depth + 1)) return found;
    }
    return 0;
}

// The atom whose 'actn' children are an event's actions. Some handlers (the text handler) answer
// with the first action itself: its actions are then its parent's 'actn' children, which run from
// that first one on, where running the action's own children would run nothing.
VYAtom ActionsParentOf(VYAtomContainer c, VYAtom atom) {
    VYAtomType type = 0;
    // An atom that is 0, can't be looked up or isn't an action goes back unchanged; only an action
    // atom needs the search for its parent.
    if (!atom || VYGetAtomTypeAndID(c, atom, &type, nullptr) != kErrNone || type != kWiredAction) return atom;
    VYAtom child = 0;
    while (VYNextChildAnyType(c, kParentAtomIsContainer, child, &child) == kErrNone && child) {
        // An action at the top level has no parent atom, so the container constant stands in for
        // it.
        if (child == atom) return kParentAtomIsContainer;
        if (VYAtom found = ParentOf(c, child, atom, 1)) return found;
    }
    return atom;
}

// Ref-cons are disposed through the handler of their track, so the track must still be usable
// here. A zero ref-con means no object, and nothing happens.
void DisposeRefCon(Track track, RefConType refCon) {
    if (!refCon) return;
    if (ComponentInstance h = HandlerOf(track)) MediaDisposeTargetRefCon(h, refCon);
}

}  // namespace

bool PointInTrack(Movie movie, Track track, Point where) {
    Fixed w = 0, h = 0;
    GetTrackDimensions(track, &w, &h);
    if (w <= 0 || h <= 0) return false;
    MatrixRecord mm, tm, inverse;
    GetMovieMatrix(movie, &mm);
    GetTrackMatrix(track, &tm);
    Point p = where;
    // The matrices are undone from the outside in: the movie matrix takes the port point back to
    // movie coordinates, then the track matrix takes it to the track's own. Swapping the two gives
    // a wrong point whenever both do more than move. A matrix without an inverse, such as a scale
    // of zero, counts as a miss.
    if (!InverseMatrix(&mm, &inverse) || TransformPoints(&inverse, &p, 1) != kErrNone) return false;
    if (!InverseMatrix(&tm, &inverse) || TransformPoints(&inverse, &p, 1) != kErrNone) return false;
    // Dimensions are 16.16 fixed point, so the shift drops the fraction: 0x01400000 becomes 320.
    // Rect takes top, left, bottom, right, hence height before width. PtInRect leaves out the
    // right and bottom edges, so with that width h = 319 is inside and h = 320 is not.
    const Rect bounds{0, 0, static_cast<SInt16>(h >> 16), static_cast<SInt16>(w >> 16)};
    return PtInRect(p, &bounds);
}

namespace {

// Shared by both location searches. The outputs are cleared first, so each way out without a hit
// leaves no object.
void WalkFrontToBack(StdPlayerInstance* r, Point where, bool childMovies, Track* outTrack, RefConType* outRefCon) {
    *outTrack = nullptr;
    *outRefCon = 0;
    if (!r->movie) return;
    const std::vector<Track> order = StdTracksInCompositingOrder(r->movie);
    // Compositing order runs from back to front, so walking it in reverse meets the frontmost
    // track first.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Track t = *it;
        if (!GetTrackEnabled(t) || !PointInTrack(r->movie, t, where)) continue;
        Media m = GetTrackMedia(t);
        ComponentInstance h = m ? GetMediaHandler(m) : nullptr;
        if (!h) continue;
        // The answer for a child movie is a constant and not a ref-con made by a hit test, so
        // whoever receives it must not dispose it.
        if (childMovies) {
            OSType type = 0;
            GetMediaHandlerDescription(m, &type, nullptr, nullptr);
            if (type == FourCC("moov")) {
                *outTrack = t;
                *outRefCon = kWiredChildMovieRefCon;
                return;
            }
        }
        RefConType ref = 0;
        // A track that contains the point but reports no object there does not block the search;
        // the walk goes on to the tracks behind it.
        if (MediaHitTestForTargetRefCon(h, kWiredHitTestFlags, where, &ref) == kErrNone && ref) {
            *outTrack = t;
            *outRefCon = ref;
            return;
        }
    }
}

// The record lives on this stack frame for the length of the delivery. It carries no list of its
// own, since stuffing leaves flags and payload zero.
VYStatus SendSimple(StdPlayerInstance* r, Track track, RefConType refCon, OSType type, Point where) {
    VYEventRecord event{};
    stuffVYEventRecord(r, &event, type, where);
    return sendVYEventToRefCon(r, track, refCon, &event);
}

void ArrowCursor(StdPlayerInstance* r) {
    InitCursor();
    r->wiredCursorSet[0] = 0;
}

// The mouse in the movie's port and whether its button is held.
void ReadMouse(StdPlayerInstance* r, Point* where, bool* down) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    // GetMouse answers in the current port's local coordinates, so the movie's port is made
    // current for the call and the old one put back afterwards.
    if (r->moviePort) SetPort(r->moviePort);
    GetMouse(where);
    SetPort(saved);
    *down = Button();
}

UInt32 RouteEvents(StdPlayerInstance* r, SInt16 action, void* param, bool* handled) {
    *handled = false;
    // The idle work is done here, yet the action is left reported as not handled.
    if (action == kMCActionIdle) {
        doRefConIdle(r);
        return 0;
    }
    if (action == kMCActionClickAndHoldPoint) {
        *handled = true;
        if (!param || !r->hasWiredActions) return 0;
        Point p{};
        std::memcpy(&p, param, sizeof p);
        Track t = nullptr;
        RefConType ref = 0;
        preflightMouseEvent(r, p, &t, &ref);
        // The search made a ref-con just to answer yes or no, so it is disposed at once; the child
        // movie constant is excluded because no handler made it.
        if (ref && ref != kWiredChildMovieRefCon) DisposeRefCon(t, ref);
        return ref ? 1 : 0;
    }
    return 0;
}

}  // namespace

void stuffVYEventRecord(StdPlayerInstance* r, VYEventRecord* event, OSType type, Point where) {
    *event = VYEventRecord{};
    event->version = 2;
    event->eventType = type;
    event->where = PackPoint(where);
    event->param2 = ModifierKeys(r);
}

// Order matters: enter the engine, hold the controller, push the frame, run the actions, pop,
// leave, release. The hold is what lets the code after the actions go on reading the controller
// even if an action closed it.
VYStatus sendVYEventToRefCon(StdPlayerInstance* r, Track track, RefConType refCon, VYEventRecord* event) {
    if (!StdPlayerValid(r) || !event) return kErrParam;
    ComponentInstance handler = HandlerOf(track);
    if (!handler) return kErrParam;
    // Events raised by actions nest; they count toward the engine's bound.
    VYListRef own = (event->version >= 2 && (event->flags & kVYEventHasList)) ? event->payload : nullptr;
    // A refused entry still disposes the list handed in, because ownership passed to this call;
    // the payload is cleared so the event does not keep a dangling pointer.
    if (!WiredEnter(r)) {
        VYListDispose(own);
        if (own) event->payload = nullptr;
        return kErrParam;
    }
    StdPlayerHold(r);
    WiredStackFrame frame{own, event};
    VYStatus failure = localVariableStack_Push(r, &frame);
    bool consumed = false;
    if (!failure) {
        VYAtomContainer actions = nullptr;
        VYAtom atom = 0;
        const VYStatus err = MediaGetActionsForVYEvent(handler, event, refCon, &actions, &atom);
        // Consumed is an answer, not a failure: actions returned along with it still run.
        if (err == kErrEventConsumed) consumed = true;
        else if (err) failure = err;
        if (!failure && actions) {
            // An action can deliver another event while this one runs, so the current target is
            // saved and put back; the outer actions then see their own object again.
            const Track savedTrack = r->currentEventTrack;
            const RefConType savedRefCon = r->currentEventRefCon;
            r->currentEventTrack = track;
            r->currentEventRefCon = refCon;
            r->eventConsumed = 0;
            MCResolvedEventSpec spec{actions, ActionsParentOf(actions, atom), track, refCon};
            internalDoAction(r, kMCActionExecuteAllActionsForVYEvent, &spec);
            r->currentEventTrack = savedTrack;
            r->currentEventRefCon = savedRefCon;
            if (r->eventConsumed) consumed = true;
        }
        // Disposed after the actions have run, since the spec they run from refers into this
        // container.
        VYDisposeAtomContainer(actions);
        // The top frame may have gained its list meanwhile. A controller closed by an action has
        // thrown its stack away; the list handed in is still this delivery's.
        WiredStackFrame top{nullptr, nullptr};
        VYListRef list = own;
        // The frame is popped only if it belongs to this very event, told by the record's address.
        // Its list replaces the local one because getRootElementForTarget may have stored a list
        // there during the actions.
        if (r->variableStack && localVariableStack_Top(r, &top) == kErrNone && top.event == event) {
            list = top.eventList;
            localVariableStack_Pop(r);
        }
        VYListDispose(list);
        if (own) event->payload = nullptr;
    } else {
        // The frame never stood: the event's own list is still the delivery's to dispose.
        VYListDispose(own);
        if (own) event->payload = nullptr;
    }
    WiredLeave(r);
    StdPlayerRelease(r);
    // A failure outranks consumption, so a caller sees kErrEventConsumed only when the delivery
    // itself succeeded.
    if (failure) return failure;
    return consumed ? kErrEventConsumed : kErrNone;
}

// The sources are tried by priority and do not fall through: a track whose handler has no root
// element gives null even when a movie was passed too.
VYListElementRef getRootElementForTarget(StdPlayerInstance* r, Movie movie, Track track, bool forEvent) {
    VYListRef list = nullptr;
    if (forEvent) {
        WiredStackFrame top{nullptr, nullptr};
        if (localVariableStack_Top(r, &top) != kErrNone || !top.event) return nullptr;
        // The list is made on first demand and written back to the top frame, so later calls in
        // the same delivery share it and sendVYEventToRefCon finds it to dispose.
        if (!top.eventList) {
            bool owned = false;
            if (WiredEventList(r, top.event, &top.eventList, &owned) != kErrNone || !top.eventList) return nullptr;
            if (localVariableStack_SetTop(r, &top) != kErrNone) {
                // With no frame to keep it, a list made just now would leak; one that was not made
                // for this call is left alone.
                if (owned) VYListDispose(top.eventList);
                return nullptr;
            }
        }
        list = top.eventList;
    } else if (track) {
        void* element = nullptr;
        ComponentInstance h = HandlerOf(track);
        if (!h || MediaSTGetVYListRootElement(h, &element) != kErrNone || !element) return nullptr;
        list = VYListElementRefGetList(static_cast<VYListElementRef>(element));
    } else if (movie) {
        list = GetMovieVYList(movie);
    }
    if (!list) return nullptr;
    VYListElementRef ref = nullptr;
    if (VYListElementRefNew(list, &ref, 0) != kErrNone) return nullptr;
    return ref;
}

void resolveRefConForLocation(StdPlayerInstance* r, Point where, Track* outTrack, RefConType* outRefCon) {
    WalkFrontToBack(r, where, false, outTrack, outRefCon);
}

void preflightMouseEvent(StdPlayerInstance* r, Point where, Track* outTrack, RefConType* outRefCon) {
    WalkFrontToBack(r, where, true, outTrack, outRefCon);
}

void doRefConMouseIdle(StdPlayerInstance* r, Point where) {
    if (!StdPlayerValid(r)) return;
    StdPlayerHold(r);
    Point global = where;
    // Without an active controller, a port and a movie the mouse counts as outside, which makes
    // the object last rolled over get its exit.
    bool outside = !r->active || !r->moviePort || !r->movie;
    if (!outside) {
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPort(r->moviePort);
        LocalToGlobal(&global);
        SetPort(saved);
        Rect box{};
        GetMovieBox(r->movie, &box);
        WindowRef window = nullptr;
        // A point can lie in the movie's box while the mouse is over the bare desktop, as when the
        // box reaches past the window; that counts as outside too.
        outside = !PtInRect(where, &box) || FindWindow(global, &window) == kInDesk;
    }
    Track track = nullptr;
    RefConType ref = 0;
    bool moved = false;
    if (!outside) {
        resolveRefConForLocation(r, where, &track, &ref);
        // Compared before the new point is stored: two idles at the same spot send no second move
        // event. The stored point also serves the mouse-up.
        moved = where.h != r->lastMousePoint.h || where.v != r->lastMousePoint.v;
        r->lastMousePoint = where;
    }
    bool same;
    bool answered = false;
    if (!ref) {
        same = !r->rolloverRefCon;
    } else if (!r->rolloverRefCon || track != r->rolloverTrack) {
        same = false;
    } else {
        // Each hit test makes a new ref-con, so two different values can name the same object. The
        // handler is asked first; plain comparison of the values is the fallback when it can't
        // answer.
        Boolean equal = false;
        ComponentInstance h = HandlerOf(track);
        if (h && MediaTargetRefConsEqual(h, ref, r->rolloverRefCon, &equal) == kErrNone) {
            same = equal;
            answered = true;
        } else {
            same = ref == r->rolloverRefCon && track == r->rolloverTrack;
        }
    }
    if (!same) {
        if (r->rolloverRefCon) {
            // The slot is cleared before 'exit' goes out, so that a controller closed by its actions
            // does not dispose the ref-con a second time on its way out.
            const Track oldTrack = r->rolloverTrack;
            const RefConType old = r->rolloverRefCon;
            r->rolloverRefCon = 0;
            r->rolloverTrack = nullptr;
            SendSimple(r, oldTrack, old, kVYEventMouseExit, where);
            // The object stays alive for its mouse-up only as the very ref-con the mouse-down slot
            // holds; an equal copy would never be disposed, so it goes now.
            if (!(old == r->mouseDownRefCon && oldTrack == r->mouseDownTrack) &&
                !(old == r->focusRefCon && oldTrack == r->focusTrack))
                DisposeRefCon(oldTrack, old);
            if (!StdPlayerValid(r)) {
                // The new ref-con has not been stored in any slot yet, so nothing else would
                // dispose it.
                DisposeRefCon(track, ref);
                StdPlayerRelease(r);
                return;
            }
        }
        // Cleared between exit and enter, so a nonzero value after the enter event comes from the
        // new object's turn and not from the one just left.
        r->wiredCursorSet[1] = 0;
        // The slot is filled before the enter event goes out, so whatever its actions run already
        // finds the new object as the rollover.
        r->rolloverTrack = track;
        r->rolloverRefCon = ref;
        if (ref) SendSimple(r, track, ref, kVYEventMouseEnter, where);
        // The arrow returns only when a wired cursor is showing, the new object set none, and no
        // press is pending; during a press the cursor stays until the mouse-up.
        if (StdPlayerValid(r) && r->wiredCursorSet[0] && !r->wiredCursorSet[1] && !r->mouseDownRefCon)
            ArrowCursor(r);
    } else if (ref && answered) {
        // Same object, new ref-con: the duplicate is disposed and the stored one is used for the
        // move event.
        if (ref != r->rolloverRefCon) DisposeRefCon(track, ref);
        ref = r->rolloverRefCon;
    }
    if (StdPlayerValid(r) && track && moved) SendSimple(r, track, ref, kVYEventMouseMoved, where);
    StdPlayerRelease(r);
}

void doRefConMouseUp(StdPlayerInstance* r) {
    if (!StdPlayerValid(r) || !r->mouseDownRefCon || !r->mouseDownTrack) return;
    StdPlayerHold(r);
    const Track track = r->mouseDownTrack;
    const RefConType ref = r->mouseDownRefCon;
    // Cleared before any event goes out, so an idle run from within the actions does not end the
    // same press twice.
    r->mouseDownRefCon = 0;
    const Point where = r->lastMousePoint;
    // The rollover may hold this very ref-con: then the rollover disposes it when it lets go.
    const bool sharedWithRollover = ref == r->rolloverRefCon && track == r->rolloverTrack;
    SendSimple(r, track, ref, kVYEventMouseClickEnd, where);
    Boolean hit = false;
    ComponentInstance h = HandlerOf(track);
    // The object is hit-tested again after the click-end event, whose actions may have moved it or
    // closed the controller. A release off the object sends no trigger and puts the arrow back if
    // a wired cursor was showing.
    if (StdPlayerValid(r) && h && MediaHitTestTargetRefCon(h, ref, kWiredHitTestFlags, where, &hit) == kErrNone && hit)
        SendSimple(r, track, ref, kVYEventMouseClickEndTriggerButton, where);
    else if (StdPlayerValid(r) && r->wiredCursorSet[0])
        ArrowCursor(r);
    // The focus is checked after the events, since their actions may have changed it.
    const bool heldElsewhere = sharedWithRollover || (ref == r->focusRefCon && track == r->focusTrack);
    if (!heldElsewhere) DisposeRefCon(track, ref);
    StdPlayerRelease(r);
}

void doRefConIdle(StdPlayerInstance* r) {
    if (!StdPlayerValid(r) || !r->hasWiredActions || r->noWiredActions || r->noUserInput) return;
    Point where{};
    bool down = false;
    ReadMouse(r, &where, &down);
    if (r->mouseDownRefCon && !down) {
        // Stored first because doRefConMouseUp takes its point from here. The tracking below then
        // compares against this same point, so the release by itself does not count as movement.
        r->lastMousePoint = where;
        doRefConMouseUp(r);
        if (!StdPlayerValid(r)) return;
    }
    doRefConMouseIdle(r, where);
}

void WiredEventsDropRollover(StdPlayerInstance* r) {
    const Track track = r->rolloverTrack;
    const RefConType ref = r->rolloverRefCon;
    r->rolloverTrack = nullptr;
    r->rolloverRefCon = 0;
    // Track and ref-con are compared together, because a ref-con has meaning only to its own
    // track's handler: equal numbers on two tracks are two objects.
    if (!ref || (ref == r->mouseDownRefCon && track == r->mouseDownTrack) ||
        (ref == r->focusRefCon && track == r->focusTrack))
        return;
    DisposeRefCon(track, ref);
}

void WiredEventsMovieDetached(StdPlayerInstance* r) {
    // The focus first: a ref-con it shares with a slot is then the slot's to dispose.
    StdDropKeyFocus(r);
    // When one ref-con fills both slots it must be disposed once, so the rollover's turn covers it
    // and the mouse-down's is skipped.
    const bool shared = r->rolloverRefCon && r->rolloverRefCon == r->mouseDownRefCon &&
                        r->rolloverTrack == r->mouseDownTrack;
    if (r->rolloverRefCon && r->rolloverRefCon != r->focusRefCon) DisposeRefCon(r->rolloverTrack, r->rolloverRefCon);
    if (r->mouseDownRefCon && !shared && r->mouseDownRefCon != r->focusRefCon)
        DisposeRefCon(r->mouseDownTrack, r->mouseDownRefCon);
    r->rolloverRefCon = r->mouseDownRefCon = 0;
    r->rolloverTrack = r->mouseDownTrack = nullptr;
}

VYStatus WiredActionsCallback(void* refCon, Track track, RefConType targetRefCon, const void* event) {
    auto* r = static_cast<StdPlayerInstance*>(refCon);
    if (!StdPlayerValid(r) || !event) return kErrParam;
    // Every handler's record begins with the first four words; only version 2 has the rest.
    VYEventRecord copy{};
    // Sixteen bytes are the four leading words. Copying a full record from a shorter one would
    // read past its end; the fields not copied stay zero, so an older record has no flags and no
    // list.
    std::memcpy(&copy, event, 16);
    if (copy.version >= 2) std::memcpy(&copy, event, sizeof copy);
    const VYStatus err =
        sendVYEventToRefCon(r, track, targetRefCon, &copy);
    // A consumed event is a success to the media handler, so that status is not passed on as an
    // error.
    return err == kErrEventConsumed ? kErrNone : err;
}

void WiredEventsInstallRoutes() {
    SetStdActionRoute(kMCActionAdjustCursor, RouteEvents);
    SetStdActionRoute(kMCActionClickAndHoldPoint, RouteEvents);
}
