// Clicks in the movie (action 5 outside the bar): the badge, hyperlinks ('href' of the movie or of
// a track), the wired click on the object under the point, click-to-stop and double-click-to-play;
// and the walk that offers a mouse-down to the controllers of nested movies first.
#include <vector>

#include "controller/editing/editing.h"
#include "controller/common/std_bar.h"
#include "controller/common/std_input_hooks.h"
#include "controller/common/std_key_focus.h"
#include "controller/input/input.h"
#include "controller/wired/engine/wired_engine.h"
#include "controller/wired/events/wired_events.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/dialogs/events.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_links.h"
#include "host/movies/movies.h"
#include "host/text/script_manager.h"

namespace {

constexpr UInt16 kShift = 0x200;
constexpr UInt32 kMCFlagsLinksOff = 0x4000;
constexpr OSType kHrefType = FourCC("href");
constexpr OSType kClickPointType = FourCC("clik");
// The badge is tracked with a purpose below 100: the mouse in the movie's view.
constexpr SInt32 kPurposeBadge = 20;
// Reference-constant properties: 1 the object can take the key focus, 2 it has it.
constexpr SInt32 kRefConCanFocus = 1;
constexpr SInt32 kRefConHasFocus = 2;
// MediaMCIsPlayerEvent's answer: bit 0x8, the nested controller took the key focus.
constexpr SInt32 kNestedTookFocus = 0x8;
// Two clicks this close (squared distance) make a double click: fewer than 5 pixels apart.
constexpr SInt32 kDoubleClickDistance2 = 24;

void* AsParam(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

ComponentInstance HandlerOf(Track track) {
    Media m = track ? GetTrackMedia(track) : nullptr;
    return m ? GetMediaHandler(m) : nullptr;
}

UInt32 PackPoint(Point p) {
    return (static_cast<UInt32>(static_cast<UInt16>(p.v)) << 16) | static_cast<UInt16>(p.h);
}
Point UnpackPoint(UInt32 w) {
    return Point{static_cast<SInt16>(w >> 16), static_cast<SInt16>(w & 0xFFFF)};
}

// The movie shows the point (movie port coordinates).
bool PointInMovie(Movie movie, Point where) {
    Rect box{};
    GetMovieBox(movie, &box);
    return PtInRect(where, &box);
}

// Takes the point back through the inverse of the matrix; false when it has none.
bool Unmap(const MatrixRecord& m, Point* p) {
    MatrixRecord inverse;
    return InverseMatrix(&m, &inverse) && TransformPoints(&inverse, p, 1) == kErrNone;
}

// The link of the movie (its 'href' user data) or of the first track in compositing order under the
// point that has one, and the point in that one's own coordinates; null for none.
Handle FindLink(StdPlayerInstance* r, Point where, Point* mapped) {
    Handle text = NewHandle(0);
    if (!text) return nullptr;
    MatrixRecord mm;
    GetMovieMatrix(r->movie, &mm);
    *mapped = where;
    if (UserData ud = GetMovieUserData(r->movie); ud && GetUserData(ud, text, kHrefType, 1) == kErrNone) {
        Unmap(mm, mapped);
        return text;
    }
    for (Track t : StdTracksInCompositingOrder(r->movie)) {
        if (!PointInTrack(r->movie, t, where)) continue;
        UserData ud = GetTrackUserData(t);
        if (!ud || GetUserData(ud, text, kHrefType, 1) != kErrNone) continue;
        MatrixRecord tm;
        GetTrackMatrix(t, &tm);
        Point p = where;
        if (Unmap(mm, &p) && Unmap(tm, &p)) *mapped = p;
        return text;
    }
    DisposeHandle(text);
    return nullptr;
}

// Every pixel of the region in the current port inverted.
void InvertRegion(RgnHandle rgn) {
    GrafPtr port = nullptr;
    GetPort(&port);
    RgnHandle saved = NewRgn(), clip = NewRgn();
    if (port && saved && clip) {
        GetPortClipRegion(port, saved);
        SectRgn(saved, rgn, clip);
        SetPortClipRegion(port, clip);
        Rect bounds{};
        GetRegionBounds(rgn, &bounds);
        InvertRect(&bounds);
        SetPortClipRegion(port, saved);
    }
    if (saved) DisposeRgn(saved);
    if (clip) DisposeRgn(clip);
}

// The badge tracked until the button is up, inverted as the pointer enters and leaves it.
bool trackBadge(StdPlayerInstance* r, Point where) {
    RgnHandle badge = getBadgeRgn(r);
    if (!badge) return false;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    if (r->moviePort) SetPort(r->moviePort);
    bool inside = false;
    Point pt = where;
    StdPlayerHold(r);
    for (;;) {
        const bool now = PtInRgn(pt, badge);
        if (now != inside) {
            InvertRegion(badge);
            inside = now;
        }
        GetViewMouse(r, kPurposeBadge, &pt);
        if (!GetViewMouseState(r, kMCMouseStillDown)) break;
    }
    if (inside) InvertRegion(badge);
    DisposeRgn(badge);
    SetPort(saved);
    StdPlayerRelease(r);
    return inside;
}

// The click on the object under the point: 0 not handled, 1 handled, 9 handled with the focus moved;
// *moved answers whether the focus moved.
UInt32 WiredClick(StdPlayerInstance* r, Point where, bool* moved) {
    *moved = false;
    Track track = nullptr;
    RefConType ref = 0;
    resolveRefConForLocation(r, where, &track, &ref);
    if (!ref) return 0;
    r->lastMousePoint = where;
    ComponentInstance h = HandlerOf(track);
    UInt32 canFocus = 0;
    if (track && h && MediaRefConGetProperty(h, ref, kRefConCanFocus, &canFocus) == kErrNone && canFocus)
        *moved = switchFocusRefConAndTrack(r, track, ref, true);
    if (!StdPlayerValid(r)) return 1;
    // A press whose release never came ends before the new one begins, so that its ref-con is let go.
    if (r->mouseDownRefCon) {
        doRefConMouseUp(r);
        if (!StdPlayerValid(r)) return 1;
        r->lastMousePoint = where;
    }
    VYEventRecord event{};
    stuffVYEventRecord(r, &event, kVYEventMouseClick, where);
    const VYStatus sent = sendVYEventToRefCon(r, track, ref, &event);
    const bool focusHolds = ref == r->focusRefCon && track == r->focusTrack;
    if (!StdPlayerValid(r)) {
        // The controller closed meanwhile: the ref-con is ours alone unless the focus took it.
        if (!focusHolds && h) MediaDisposeTargetRefCon(h, ref);
        return 1;
    }
    if (sent == kErrNone) {
        r->lastMovieClickTime = 0;
        r->mouseDownTrack = track;
        r->mouseDownRefCon = ref;
        return *moved ? 9 : 1;
    }
    if (!focusHolds && h) MediaDisposeTargetRefCon(h, ref);
    return 0;
}

}  // namespace

VYStatus linkToURLExtended(StdPlayerInstance* r, Handle linkText, const Point* where) {
    if (!linkText) return kErrParam;
    VYAtomContainer c = nullptr;
    VYStatus err = VYNewAtomContainer(&c);
    if (err != kErrNone) return err;
    HLock(linkText);
    err = VYInsertChild(c, kParentAtomIsContainer, kLinkTextAtomType, 1, 0, static_cast<int32_t>(GetHandleSize(linkText)),
                        *linkText, nullptr);
    HUnlock(linkText);
    if (err == kErrNone && where) {
        UInt8 bytes[4];
        StoreBE16(bytes, static_cast<UInt16>(where->v));
        StoreBE16(bytes + 2, static_cast<UInt16>(where->h));
        err = VYInsertChild(c, kParentAtomIsContainer, kClickPointType, 1, 0, sizeof bytes, bytes, nullptr);
    }
    if (err == kErrNone && r->movie) {
        Handle ref = nullptr;
        OSType type = 0;
        if (GetMovieAnchorDataRef(r->movie, &ref, &type) == kErrNone && ref) {
            // Another kind of anchor (a file's) is asked of its data handler as a URL, so that
            // relative links resolve against where the movie is; without one there is no base.
            if (type != kURLDataRefType) {
                ComponentInstance dh = nullptr;
                Handle asURL = nullptr;
                if (OpenADataHandler(ref, type, nullptr, 0, nullptr, 0, &dh) == kErrNone && dh) {
                    if (DataHGetDataRefAsType(dh, kURLDataRefType, &asURL) != kErrNone) asURL = nullptr;
                    CloseComponent(dh);
                }
                if (asURL) {
                    DisposeHandle(ref);
                    ref = asURL;
                    type = kURLDataRefType;
                }
            }
            if (type == kURLDataRefType) {
                HLock(ref);
                err = VYInsertChild(c, kParentAtomIsContainer, kLinkBaseURLAtomType, 1, 0,
                                    static_cast<int32_t>(GetHandleSize(ref)), *ref, nullptr);
                HUnlock(ref);
            }
            DisposeHandle(ref);
        }
    }
    if (err == kErrNone) doActionOnRootController(r, kMCActionLinkToURLExtended, c);
    VYDisposeAtomContainer(c);
    return err;
}

UInt32 doMovieClick(StdPlayerInstance* r, const EventRecord* e) {
    if (!r->movie) return 0;
    const Point where = e->where;
    // 1: the badge.
    if ((r->stateFlags & kStateBadgeEngaged) && PtInRect(where, &r->badgeBounds)) {
        Boolean proceed = true;
        internalDoAction(r, kMCActionBadgeClick, &proceed);
        if (!StdPlayerValid(r)) return 1;
        if (!proceed) return 0;
        if (trackBadge(r, where) && StdPlayerValid(r)) {
            r->lastMovieClickTime = 0;
            MCSetVisible(r->selfInstance, true);
        }
        return 1;
    }
    // 2, 3: outside the movie; a filter's own handling.
    if (!PointInMovie(r->movie, where)) return 0;
    if (internalDoAction(r, kMCActionMovieClick, const_cast<EventRecord*>(e)) != 0) return 1;
    if (!StdPlayerValid(r) || e->what != kMouseDown) return 1;
    // 4: a link.
    Point mapped{};
    if (Handle link = FindLink(r, where, &mapped)) {
        if (!(r->controllerFlags & kMCFlagsLinksOff)) linkToURLExtended(r, link, &mapped);
        DisposeHandle(link);
        return 1;
    }
    // 5: the object under the point.
    bool moved = false;
    if (r->hasWiredActions && !r->noWiredActions) {
        const UInt32 wired = WiredClick(r, where, &moved);
        if (!StdPlayerValid(r) || wired != 0) return wired ? wired : 1;
    }
    // 6: interactive movies take no clicks of their own.
    if (r->hasNonLinearTrack || (r->controllerFlags & kMCFlagsChildOfTrack)) return moved ? 8 : 0;
    // 7: a double click plays (backwards with shift); 8: a single click stops, and arms a double
    // click only when the movie was stopped.
    const Point last = UnpackPoint(r->lastMovieClickPoint);
    const SInt32 dh = where.h - last.h, dv = where.v - last.v;
    const UInt32 armed = r->lastMovieClickTime;
    if (armed != 0 && e->when >= armed && e->when - armed < GetDblTime() && dh * dh + dv * dv <= kDoubleClickDistance2) {
        r->lastMovieClickTime = 0;
        const Fixed rate = (e->modifiers & kShift) ? -r->preferredRate : r->preferredRate;
        internalDoAction(r, kMCActionPrerollAndPlay, AsParam(rate));
    } else {
        r->lastMovieClickTime = r->rate == 0 ? e->when : 0;
        internalDoAction(r, kMCActionPlay, AsParam(0));
        // A single click that moves drags the movie out.
        if (StdPlayerValid(r)) doDrag(r, e);
    }
    if (!StdPlayerValid(r)) return 1;
    r->lastMovieClickPoint = PackPoint(where);
    return 1;
}

SInt32 passEventToNestedControllers(StdPlayerInstance* r, const EventRecord* e) {
    if (!r->movie) return 0;
    std::vector<Track> order = StdTracksInCompositingOrder(r->movie);
    StdPlayerHold(r);
    SInt32 answer = 0;
    for (auto it = order.rbegin(); it != order.rend() && answer == 0; ++it) {
        Track track = *it;
        ComponentInstance h = HandlerOf(track);
        Boolean flags = 0;
        if (!h || MediaMCIsPlayerEvent(h, e, &flags) != kErrNone || flags == 0) continue;
        if (!StdPlayerValid(r)) break;
        answer = flags;
        if (!(flags & kNestedTookFocus)) break;
        RefConType clicked = 0;
        if (MediaNavigateTargetRefCon(h, FourCC("clik"), &clicked) != kErrNone || !StdPlayerValid(r)) break;
        if (track != r->focusTrack) {
            if (ComponentInstance old = HandlerOf(r->focusTrack); old && r->focusRefCon)
                MediaRefConSetProperty(old, r->focusRefCon, kRefConHasFocus, AsParam(0));
            if (!StdPlayerValid(r)) break;
            MediaRefConSetProperty(h, clicked, kRefConHasFocus, AsParam(1));
            if (!StdPlayerValid(r)) break;
        }
        // A focus of a hit test is let go (disposed) as the nested controller's object takes its place.
        if (track != r->focusTrack || clicked != r->focusRefCon) {
            StdDropKeyFocus(r);
            r->focusTrack = track;
            r->focusRefCon = clicked;
        }
    }
    StdPlayerRelease(r);
    return answer;
}
