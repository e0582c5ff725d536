// The standard movie controller: its selector table, registration and dispatch entry. The
// routines are in the folder's other files (std_routines.h).
#include "controller/standard/std_controller.h"

#include "controller/common/std_bar.h"
#include "controller/editing/editing.h"
#include "controller/input/input.h"
#include "controller/standard/std_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"

namespace {

// clang-format off
constexpr SelectorEntry kStdControllerSelectors[] = {
    ROW(ComponentSetComponentProperty, BarSetProperty),
    ROW(ComponentGetComponentProperty, BarGetProperty),
    ROW(ComponentGetComponentPropertyInfo, BarGetPropertyInfo),
    ROW(ComponentTarget, StdTarget),
    ROW(ComponentVersion, StdVersion),
    CANDO,
    ROW(ComponentClose, StdClose),
    ROW(ComponentOpen, StdOpen),
    ROW(MCSetMovie, StdSetMovie),
    ROW(MCRemoveAMovie, StdRemoveAMovie),
    ROW(MCCountMovies, StdCountMovies),
    ROW(MCGetIndMovie, StdGetIndMovie),
    ROW(MCRemoveAllMovies, StdRemoveAllMovies),
    ROW(MCIsPlayerEvent, StdIsPlayerEvent),
    ROW(MCSetActionFilter, StdSetActionFilter),
    ROW(MCDoAction, StdDoAction),
    ROW(MCSetControllerAttached, StdSetControllerAttached),
    ROW(MCIsControllerAttached, StdIsControllerAttached),
    ROW(MCSetControllerPort, StdSetControllerPort),
    ROW(MCGetControllerPort, StdGetControllerPort),
    ROW(MCSetVisible, StdSetVisible),
    ROW(MCGetVisible, StdGetVisible),
    ROW(MCGetControllerBoundsRect, BarGetControllerBoundsRect),
    ROW(MCSetControllerBoundsRect, BarSetControllerBoundsRect),
    ROW(MCGetControllerBoundsRgn, BarGetControllerBoundsRgn),
    ROW(MCGetWindowRgn, BarGetWindowRgn),
    ROW(MCMovieChanged, StdMovieChanged),
    ROW(MCSetDuration, StdSetDuration),
    ROW(MCGetCurrentTime, StdGetCurrentTime),
    ROW(MCNewAttachedController, StdNewAttachedController),
    ROW(MCDraw, StdDraw),
    ROW(MCActivate, StdActivate),
    ROW(MCIdle, StdIdle),
    ROW(MCKey, StdKey),
    ROW(MCClick, StdClick),
    ROW(MCEnableEditing, EditEnableEditing),
    ROW(MCIsEditingEnabled, EditIsEditingEnabled),
    ROW(MCCopy, EditCopy),
    ROW(MCCut, EditCut),
    ROW(MCPaste, EditPaste),
    ROW(MCClear, EditClear),
    ROW(MCUndo, EditUndo),
    ROW(MCPositionController, BarPositionController),
    ROW(MCGetControllerInfo, StdGetControllerInfo),
    ROW(MCSetClip, BarSetClip),
    ROW(MCGetClip, BarGetClip),
    ROW(MCDrawBadge, BarDrawBadge),
    ROW(MCSetUpEditMenu, EditSetUpEditMenu),
    ROW(MCGetMenuString, EditGetMenuString),
    ROW(MCSetActionFilterWithRefCon, StdSetActionFilterWithRefCon),
    ROW(MCPtInController, BarPtInController),
    ROW(MCInvalidate, BarInvalidate),
    ROW(MCAdjustCursor, StdAdjustCursor),
    ROW(MCGetInterfaceElement, BarGetInterfaceElement),
    ROW(MCGetDoActionsProc, StdGetDoActionsProc),
    ROW(MCAddMovieSegment, EditAddMovieSegment),
    ROW(MCTrimMovieSegment, EditTrimMovieSegment),
    ROW(MCSetIdleManager, StdSetIdleManager),
    ROW(MCSetControllerCapabilities, StdSetControllerCapabilities),
    ROW(MCSetControllerNeedsDisplayCallback, StdSetControllerNeedsDisplayCallback),
    ROW(MCDrawControllerWithZGContext, BarDrawControllerWithZGContext),
    ROW(MCHandleEvent, StdHandleEvent),
    ROW(MCSetViewTranslationCallback, StdSetViewTranslationCallback),
    ROW(MCTranslatePointInView, StdTranslatePointInView),
    ROW(MCSetMouseStateCallback, StdSetMouseStateCallback),
};
// clang-format on

// The negative part runs from -13 to -1; range 0 holds 0x0-0x3C, and anything else is refused.
constexpr SelectorRange kStdControllerRanges[] = {{0x3D, kSelectorRefuse}};
// The 13 is the length of the span from -13 to -1, counted in selector numbers and not in rows:
// only eight entries come before MCSetMovie. The table has to stay constexpr because the dispatch
// entry passes it as a template argument.
constexpr SelectorTable kStdControllerTable{kStdControllerSelectors, 13, kStdControllerRanges};

}  // namespace

// constinit makes the build fail if a member needs code at run time to set it up, so the
// registration can be read even while other static objects are still being constructed. The
// version here is the same constant that StdVersion returns; change it in one place and both
// follow.
constinit const ComponentRegistration kStdControllerRegistration{
    .description = {kMovieControllerComponentType, kStandardMovieControllerSubType, kVistrelManufacturer, 0, 0},
    .entry = _MCComponentDispatch,
    .name = "Standard Movie Controller",
    .info = "Plays one movie, runs its actions and its wired actions",
    .version = kStdControllerVersion,
    .resources = kStdControllerResources,
    .stringLists = kStdControllerStringLists,
    .sourceFolder = "controller/standard",
};

// Every call holds the record, so that a Close that runs inside it (from a filter, a notification
// or a callback) leaves the record to the calls still running on it.
VYStatus _MCComponentDispatch(ComponentParameters* params, void* storage) {
    // The storage is the pointer StdOpen gave to SetComponentInstanceStorage. It is null before
    // that call and again after StdClose, so a null record is an ordinary case here.
    auto* r = static_cast<StdPlayerInstance*>(storage);
    // Three kinds of call go through without a hold: one with no record, one with no parameters,
    // and Open, which makes the record itself. The order of the tests matters, since params has to
    // be known non-null before its selector is read.
    if (!r || !params || params->what == kComponentOpenSelect) return DispatchFromTable<kStdControllerTable>(params, storage);
    // As an example, MCIdle reaches StdIdle, a filter called from there closes the controller, and
    // the nested Close passes through here with a hold of its own. StdClose ends in
    // StdPlayerFreeOrDefer, and when the filter returns, the outer idle can still ask
    // StdPlayerValid about the record and step back.
    StdPlayerHold(r);
    const VYStatus status = DispatchFromTable<kStdControllerTable>(params, storage);
    // Uses the local pointer, because a nested Close has by now set the instance storage to null.
    // This must be the last use of the record, as it may be freed here; the status was copied out
    // before for that reason.
    StdPlayerRelease(r);
    return status;
}
