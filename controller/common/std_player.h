// The standard movie controller's instance record, shared by every unit of the controller, with
// the records that hang from it: the component's shared globals, the action notification list,
// the dispatcher's entry and the routes that later units of the controller fill in.
//
// Lifetime: the record is held by every dispatch and tracking loop that runs on it
// (StdPlayerHold). Close clears `validity` at once but the record is freed only when the last
// holder lets go, so that a filter or a notification procedure that closes the controller in the
// middle of an action leaves the dispatcher and the loops a record to test.
#pragma once

#include <atomic>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/graphics/color_icons.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/timebase/timebase.h"

// One per component (not per instance), kept in the component's refcon.
struct PlayerGlobals {
    UInt16 useCount;
    GWorldPtr offscreen;  // the bar's shared offscreen world
    CIconHandle badgeIcon;  // the badge colour icon ('cicn' -19183), read once
    Handle barHandleA;    // two handles of the bar drawing
    Handle barHandleB;
    Handle stringLists[2];  // the controller's 'STR#' -19181 and -19182, purgeable, read once
};

struct ActionNotificationEntry {
    UInt32 word;  // copied from the caller's record
    MCActionNotificationProcPtr proc;
    RefConType refCon;
    UInt32 flags;  // kMCNotifyBefore / kMCNotifyAfter; 0 marks a free entry
};

struct ActionNotificationList {
    ActionNotificationEntry* entries;
    UInt32 capacity;  // entries; grows by kNotificationGrowth
};
inline constexpr UInt32 kNotificationGrowth = 8;

// Bits of `stateFlags`.
inline constexpr UInt32 kStateScratching = 0x1;
inline constexpr UInt32 kStateTracking = 0x2;
inline constexpr UInt32 kStateSliderRedrawSuppressed = 0x4;
inline constexpr UInt32 kStateBadgeEngaged = 0x8;
inline constexpr UInt32 kStateExtendingSelection = 0x10;
inline constexpr UInt32 kStateVolumeMuteTracking = 0x20;
inline constexpr UInt32 kStateTrackingLoop = 0x40;
inline constexpr UInt32 kStateDrawingUpdate = 0x80;
inline constexpr UInt32 kStateNoInvalidate = 0x100;

// What the callback thread posts for the controller's thread (`posted`): the loop callbacks and
// the pre-preroll completion only set these and ask for idle time; the idle action does the work.
inline constexpr UInt32 kPostedLoopAtExtreme = 0x1;
inline constexpr UInt32 kPostedPalindromeAtExtreme = 0x2;
inline constexpr UInt32 kPostedPrerollDone = 0x4;

struct StdPlayerInstance {
    ComponentInstance target;        // receives the controller's own calls
    ComponentInstance selfInstance;
    Handle globals;                  // PlayerGlobals
    Movie movie;
    GrafPort* moviePort;
    Rect movieBounds;
    RgnHandle movieRgn;              // display bounds over the whole duration
    StdPlayerInstance* validity;     // the record itself; cleared in Close
    GrafPort* hostWindow;            // action 87
    Fixed savedRate;
    TimeBaseCallBack loopCallBack;
    UInt8 visible;
    UInt8 attached;
    UInt8 active;                    // activated and not suspended
    UInt8 suspended;
    UInt8 activated;
    SInt16 playState;                // -1 backwards, 0 stopped, 1 forwards
    SInt16 shownPlayState;
    UInt8 looping;
    UInt8 palindrome;
    UInt8 playSelectionOnly;
    UInt8 editingEnabled;
    UInt8 editOption;
    UInt8 prerollBeforePlay;
    UInt8 keysEnabled;
    UInt8 controllerKeysDisabled;
    Fixed rate;                      // the rate the controller plays at; 0 stopped
    UInt8 useBadge;
    UInt8 movieNeedsUpdate;
    UInt8 barNeedsDraw;
    SInt16 pressedPart;
    UInt32 controllerFlags;
    UInt32 stateFlags;               // kState...
    UInt8 closing;
    UInt8 hasSound;
    UInt8 playEveryFrame;
    SInt16 stepModifiers;            // 1 shift, plus 2 option
    UInt8 sliderTracking;
    UInt8 timeDisplayValid;
    SInt16 volumeStep;               // 0 means 64
    UInt8 barDrawState;
    UInt8 customPalette;
    UInt8 customButtonPressed;
    UInt8 chapterMode;               // 'chmd' user data: the slider spans the current chapter
    UInt8 hasSelection;
    UInt8 controllerPortIsWindow;
    UInt8 moviePortIsWindow;
    UInt16 defaultBarWidth;
    GrafPort* controllerPort;
    Rect barRect;
    Rect computedBarRect;
    Rect knownMovieBox;
    Rect detachedControllerRect;
    // Icon drawing state.
    SInt32 iconDrawDepth;
    GWorldPtr iconWorlds[2];
    UInt32 iconWorldState;
    GWorldPtr barWorld;
    UInt8 barWorldLocked;
    UInt16 barDrawWord;
    SInt16 barDrawWord2;
    SInt16 iconColumns[11];          // by part code
    Rect partRects[11];              // by part code; [10] the movie area
    Rect dirtyRect;
    UInt8 sliderTooSmall;
    UInt32 lastMovieClickTime;
    UInt32 lastMovieClickPoint;
    SInt32 previewStart;             // -1: none
    SInt32 previewEnd;
    SInt32 duration;
    SInt32 currentTime;              // shown without a movie
    UInt32 timeScale;
    Rect growBounds;
    UInt32 nextStepTick;
    MCActionFilterProcPtr actionFilter;
    MCActionFilterWithRefConProcPtr actionFilterWithRefCon;
    RefConType actionFilterRefCon;
    UInt32 actionDepth;
    SInt32 lastTime;
    UInt16 barCacheState[3];
    void* editState;
    SInt16 editKind;
    UInt32 menuModifiers;
    UInt32 undoSelections[4];
    TimeRecord selectionStart;
    TimeRecord selectionAnchor;
    SInt16 undoCount;
    Fixed preferredRate;
    RgnHandle controllerClip;
    RgnHandle movieClip;
    RgnHandle savedClip;
    UInt16 clipSaveDepth;
    Rect badgeBounds;
    UInt8 boundsChanged;
    UInt8 hasWiredActions;
    UInt8 hasNonLinearTrack;
    UInt8 hasNotiTrack;
    UInt8 timeTableNeeded;
    UInt8 drawnActive;
    UInt8 playPending;
    UInt8 nextLinkDone;
    UInt8 endReached;
    UInt8 autoPlayPending;
    SInt16 autoPlayTries;
    Fixed autoPlayRate;
    SInt32 loadedTime;               // 0x7FFFFFFF when not limited
    UInt8 timeTableUpdated;
    UInt32 nextTimeUpdate;
    UInt32 nextTimeTableUpdate;
    UInt32 nextAutoPlayCheck;
    UInt32 autoPlayStart;
    UInt8 appearancePresent;
    UInt8 appearanceOption;
    UInt8 dragPresent;
    UInt8 dragEnabled;
    // Drag state.
    UInt8 dragAcceptable;
    UInt8 dragHilited;
    UInt8 dragRunning;
    UInt8 dragTranslucency;
    void* dragTrackingHandler;
    RgnHandle dragHiliteRgn;
    void* dragReceiveHandler;
    UInt8 dragHilitePattern[8];
    UInt32 nextDragHiliteTick;
    SInt32 paletteTrack;             // 0 none, -1 not yet known
    SInt32 paletteSamplePresent;
    SInt32 paletteSampleStart;
    SInt32 paletteSampleEnd;
    // Chapters.
    SInt32 chapterPopUpWidth;
    SInt16 chapterCount;
    SInt16 currentChapter;
    SInt16 chapterLastDrawn;         // 0 forces the pop-up to redraw
    UInt32 chapterSignature;         // Adler-32 over the list; 0 for none
    SInt32 chapterTime;
    Track chapterTrack;
    void* chapterArray;
    // Wired mouse state.
    Track mouseDownTrack;
    RefConType mouseDownRefCon;
    Track rolloverTrack;
    RefConType rolloverRefCon;
    UInt32 movieClickWord;
    Point lastMousePoint;
    Track currentEventTrack;
    RefConType currentEventRefCon;
    UInt8 vrPresent;
    VYAtomContainer movieStack;
    Handle actionHandlerCache;
    UInt32 musicActionState[2];
    UInt8 wiredCursorSet[2];
    UInt32 openTicks;
    VYAtomContainer dataSources;
    VYAtomContainer variableStack;
    Fixed prerollRate;
    UInt32 playButtonFrame;
    UInt32 nextPrerollAnimation;
    UInt8 hasPrlpTrack;
    UInt8 prerolling;
    UInt8 hasNextLink;
    UInt8 prerollDone;
    SInt16 prerollResult;
    Handle statusText;
    UInt8 menuTracking;
    void* appEventHandler;
    Track focusTrack;
    RefConType focusRefCon;
    UInt8 focusRefConOwned;  // the focus's ref-con came from a hit test: disposed when the focus lets it go
    UInt8 eventConsumed;
    UInt8 loadingDone;
    IdleManager idleManager;
    UInt32 capabilities;             // kMCCapability...
    ActionNotificationList notifications;
    RefConType objectMemory;
    RefConType objectToken;
    void* propertyInfoCache;
    void* interfaceCache;
    SInt32 loadState;
    UInt32 nextLoadCheck;
    UInt16 statusFlags;              // high half of action 69's flags
    MCNeedsDisplayProcPtr needsDisplayProc;
    RefConType needsDisplayRefCon;
    UInt32 viewCode;                 // 1 the controller's view, 2 the movie's
    void* viewTranslationProc;
    RefConType viewTranslationRefCon;
    void* mouseStateProc;
    RefConType mouseStateRefCon;
    UInt32 handleEventDepth;
    UInt8 noWiredActions;            // property '!wir'
    UInt8 noURLLinks;                // property '!url'
    UInt8 noUserInput;               // property '!usr'
    SInt16 skipAction;               // property 'skip'
    UInt8 waitingForPlayable;
    UInt8 nestedPlayDepth;
    UInt8 playabilityKnown;
    UInt8 resumeWhenPlayable;
    Fixed waitingRate;
    UInt32 nextWaitAnimation;
    SInt32 playabilityState;
    UInt32 nextPlayabilityCheck;
    UInt8 autoPlayMode;

    // Beyond the documented fields: the lifetime and the callback thread's posts.
    UInt32 holds;                    // dispatches and loops running on the record
    UInt32 wiredDepth;               // nested wired actions, events and expressions running now
    UInt8 freeWhenReleased;          // Close ran while it was held
    std::atomic<UInt32> posted;      // kPosted... bits
    std::atomic<SInt32> postedPrerollStatus;
    // The idle manager as the callback thread reads it, to ask for idle time at once.
    std::atomic<IdleManager> postIdleManager;
    // While action 59 runs: the parse of its link that the screen allowed (the dispatcher's, freed
    // when the action is done), so that its handling follows exactly what was screened.
    VYAtomContainer screenedLink;
    // The data decompressor of compressed wired action lists, kept while its subtype is asked for.
    ComponentInstance listDecompressor;
    OSType listDecompressorSubType;
};

// Holding the record across a dispatch or a loop (see the top of this file).
void StdPlayerHold(StdPlayerInstance* r);
// Frees the record when it is the last hold and Close has run; answers whether the record
// still lives.
bool StdPlayerRelease(StdPlayerInstance* r);
// Close's end: frees now, or when the last holder lets go.
void StdPlayerFreeOrDefer(StdPlayerInstance* r);

inline bool StdPlayerValid(const StdPlayerInstance* r) {
    return r && r->validity == r;
}

// The dispatcher (Part of the standard controller's dispatch unit): every action goes here.
UInt32 internalDoAction(StdPlayerInstance* r, SInt16 action, void* param);

// Routes that later units fill in for the action codes they own (bar, input, wired, links,
// editing); a null route leaves the code to the dispatcher's own answer.
using StdActionRoute = UInt32 (*)(StdPlayerInstance* r, SInt16 action, void* param, bool* handled);
void SetStdActionRoute(SInt16 action, StdActionRoute route);
StdActionRoute GetStdActionRoute(SInt16 action);
// The links unit's screen of action 59, run before anyone hears of the action: false refuses the
// link; true allows it with *parsed (or null) as the link's parse. Without a screen every link is
// refused.
using StdLinkScreen = bool (*)(StdPlayerInstance* r, Handle link, VYAtomContainer* parsed);
void SetStdLinkScreen(StdLinkScreen screen);
StdLinkScreen GetStdLinkScreen();
// The links unit's screen and routes (controller/links/), installed at Open.
void LinksInstallRoutes();

// Notification list (the controller's notifications field).
VYStatus doAddActionNotification(ActionNotificationList* list, MCActionNotificationRecord* record);
VYStatus doRemoveActionNotification(ActionNotificationList* list, const MCActionNotificationRecord* record);
// Answers 1 when a procedure set kMCNotifyCancelAction.
UInt32 CallActionNotifications(ActionNotificationList* list, ComponentInstance target, SInt16 action, void* param,
                               UInt32 flags, UInt32* outFlags);
void DisposeActionNotificationList(ActionNotificationList* list);
