// The controller without an interface: its record, table, registration and routines. All it
// does not implement goes to the standard controller it opens (its delegate), whose own calls
// come back here through the target.
#include "controller/none/no_controller.h"

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component_types.h"
#include "host/movies/movies.h"

namespace {

// State of one open instance, shared by the routines below and by the filter on the delegate,
// which receives this record as its refcon. The record must therefore outlive the delegate.
struct NoGlobals {
    ComponentInstance self;
    // The instance that calls are addressed to, so that a component targeting this one can
    // override them; it is this instance itself until another is set.
    ComponentInstance target;
    ComponentInstance delegate;  // the standard controller
    Movie movie;
    GrafPort* controllerPort;
    MCActionFilterWithRefConProcPtr filterWithRefCon;
    RefConType filterRefCon;
    // While set, this filter is used and the one with a refcon is not called.
    MCActionFilterProcPtr oldFilter;
    UInt8 visible;
};

// Sits on the delegate and runs the client's filter first, passing it the target, not the
// delegate. A true result means the action is taken and goes no further.
Boolean noActionFilter(ComponentInstance, SInt16 action, void* params, RefConType refCon) {
    auto* g = reinterpret_cast<NoGlobals*>(refCon);
    if (g->oldFilter) {
        // The old style of filter gets the action by address and may change it; the badge tests
        // below then see the changed number.
        if (g->oldFilter(g->target, &action, params)) return true;
    } else if (g->filterWithRefCon) {
        if (g->filterWithRefCon(g->target, action, params, g->filterRefCon)) return true;
    }
    // No badge: setting it is taken, and it reads as off.
    if (action == kMCActionSetUseBadge) return true;
    if (action == kMCActionGetUseBadge) {
        if (params) *static_cast<Boolean*>(params) = false;
        return true;
    }
    return false;
}

// Opens the delegate and prepares it in order: its keys, the filter, the target, then idling. The
// first step that fails ends the open with an error.
VYStatus NoOpen(NoGlobals*, ComponentInstance self) {
    NoGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    // The subtype asked for differs from the one this component registers under, so the search
    // does not find this controller again.
    ComponentDescription d{kMovieControllerComponentType, kStandardMovieControllerSubType, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    if (!c || OpenAComponent(c, &g->delegate) != kErrNone || !g->delegate) {
        g->delegate = nullptr;
        return kErrCantOpenHandler;
    }
    // Only a negative result counts as an error here; a positive one does not stop the open.
    if (VYStatus err = MCDoAction(g->delegate, kMCActionSetControllerKeysEnabled, nullptr); err < 0) return err;
    if (VYStatus err = MCSetActionFilterWithRefCon(g->delegate, noActionFilter, reinterpret_cast<RefConType>(g)))
        return err;
    if (VYStatus err = ComponentSetTarget(g->delegate, self)) return err;
    // The flag is given both as value and as mask, so no other capability of the delegate changes.
    return MCSetControllerCapabilities(g->delegate, kMCCapabilityIdleWhenTargeted, kMCCapabilityIdleWhenTargeted);
}

// Without a record there is nothing to undo. The delegate closes first because its filter still
// points at the record, which is disposed after it.
VYStatus NoClose(NoGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseComponent(g->delegate);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus NoVersion(NoGlobals*) {
    return kNoControllerVersion;
}

// A null target brings back this instance. The delegate gets the same target, so its own calls
// reach the outermost component and not just this one.
VYStatus NoTarget(NoGlobals* g, ComponentInstance target) {
    g->target = target ? target : g->self;
    return ComponentSetTarget(g->delegate, g->target);
}

// A movie with an empty natural rectangle is refused before anything is changed. A null movie
// skips that test and is passed on, leaving this controller without one.
VYStatus NoSetMovie(NoGlobals* g, Movie movie, GrafPort* window, Point where) {
    if (movie) {
        Rect natural{};
        GetMovieNaturalBoundsRect(movie, &natural);
        if (natural.bottom <= natural.top || natural.right <= natural.left) return kErrParam;
    }
    g->movie = movie;
    return MCSetMovie(g->delegate, movie, window, where);
}

// Kept here and not passed to the delegate, whose filter is noActionFilter; replacing that would
// lose the badge handling.
VYStatus NoSetActionFilter(NoGlobals* g, MCActionFilterProcPtr filter) {
    g->oldFilter = filter;
    return kErrNone;
}

// Stored beside the old style of filter, and called only while that one is null.
VYStatus NoSetActionFilterWithRefCon(NoGlobals* g, MCActionFilterWithRefConProcPtr filter, RefConType refCon) {
    g->filterWithRefCon = filter;
    g->filterRefCon = refCon;
    return kErrNone;
}

VYStatus NoSetControllerPort(NoGlobals* g, GrafPort* port) {
    g->controllerPort = port;
    return MCSetControllerPort(g->delegate, port);
}

// Only recorded, as 0 or 1; the delegate is not told.
VYStatus NoSetVisible(NoGlobals* g, Boolean visible) {
    g->visible = visible != 0;
    return kErrNone;
}

// The result is the flag itself, not an error code.
SInt32 NoGetVisible(NoGlobals* g) {
    return g->visible;
}

// With no bar, the bounds are the movie's box. When detached they shrink to an empty rectangle at
// its top left corner: top 10, left 20, bottom 130, right 180 becomes 10, 20, 10, 20.
VYStatus NoGetControllerBoundsRect(NoGlobals* g, Rect* bounds) {
    if (!bounds) return kErrParam;
    *bounds = Rect{};
    if (g->movie) GetMovieBox(g->movie, bounds);
    // The target is asked, so an overriding component's answer counts.
    if (!MCIsControllerAttached(g->target)) {
        bounds->bottom = bounds->top;
        bounds->right = bounds->left;
    }
    return kErrNone;
}

// Setting the bounds moves the movie itself. With no movie, no rectangle, a detached controller or
// the flag that fixes the movie box, nothing happens and the result is still success.
VYStatus NoSetControllerBoundsRect(NoGlobals* g, const Rect* bounds) {
    if (!g->movie || !bounds || !MCIsControllerAttached(g->target)) return kErrNone;
    SInt32 flags = 0;
    MCDoAction(g->target, kMCActionGetFlags, &flags);
    if (flags & kMCFlagsDontMoveMovieBox) return kErrNone;
    Rect box = *bounds;
    // An inverted rectangle becomes empty instead of negative: top 50 and bottom 30 give bottom
    // 50.
    if (box.bottom < box.top) box.bottom = box.top;
    if (box.right < box.left) box.right = box.left;
    SetMovieBox(g->movie, &box);
    // Comes after the box is set, so that the controller picks up the new one.
    MCMovieChanged(g->target, g->movie);
    return kErrNone;
}

// Makes a new region on each call, which passes to the caller. It covers the box of the target's
// first movie, or stays empty without one.
VYStatus NoGetControllerBoundsRgn(NoGlobals* g, RgnHandle* rgn) {
    if (!rgn) return kErrParam;
    Movie movie = nullptr;
    MCGetIndMovie(g->target, 1, &movie);
    if (!(*rgn = NewRgn())) return kErrMemFull;
    if (movie) {
        Rect box{};
        GetMovieBox(movie, &box);
        RectRgn(*rgn, &box);
    }
    return kErrNone;
}

// There is no badge to draw, but a caller asking for its region still gets a new, empty one.
VYStatus NoDrawBadge(NoGlobals*, RgnHandle, RgnHandle* badgeRgn) {
    if (badgeRgn && !(*badgeRgn = NewRgn())) return kErrMemFull;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kNoSelectors[] = {
    ROW(ComponentTarget, NoTarget),
    ROW(ComponentVersion, NoVersion),
    CANDO,
    ROW(ComponentClose, NoClose),
    ROW(ComponentOpen, NoOpen),
    ROW(MCSetMovie, NoSetMovie),
    ROW(MCSetActionFilter, NoSetActionFilter),
    ROW(MCSetControllerPort, NoSetControllerPort),
    ROW(MCSetVisible, NoSetVisible),
    ROW(MCGetVisible, NoGetVisible),
    ROW(MCGetControllerBoundsRect, NoGetControllerBoundsRect),
    ROW(MCSetControllerBoundsRect, NoSetControllerBoundsRect),
    ROW(MCGetControllerBoundsRgn, NoGetControllerBoundsRgn),
    ROW(MCDrawBadge, NoDrawBadge),
    ROW(MCSetActionFilterWithRefCon, NoSetActionFilterWithRefCon),
};
// clang-format on

// Negative selectors below -6, selectors beyond 0x2D and every slot without a row go to the
// delegate.
constexpr SelectorRange kNoRanges[] = {{0x2E}};
// Has to be a compile-time constant, since the dispatcher takes it as a template argument.
constexpr SelectorTable kNoTable{kNoSelectors, 6, kNoRanges};

}  // namespace

// Initialized at compile time, so it is ready whatever order the program's static objects start
// in.
constinit const ComponentRegistration kNoControllerRegistration{
    .description = {kMovieControllerComponentType, kNoInterfaceMovieControllerSubType, kVistrelManufacturer, 0, 0},
    .entry = NoComponentDispatch,
    .name = "No-Interface Movie Controller",
    .info = "Plays a movie and its wired actions without a control bar",
    .version = kNoControllerVersion,
    .sourceFolder = "controller/none",
};

// The member pointer tells the dispatcher which field of the record holds the instance that
// receives calls without a row.
VYStatus NoComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kNoTable, &NoGlobals::delegate>(params, storage);
}
