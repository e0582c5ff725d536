// Codes, records and procedures of the movie controller calls (type 'play', moviecontroller_glue.h).
//
// An action is a signed 16-bit code with one pointer-sized parameter: a value (a rate, a Boolean,
// flags) or a pointer to a record, per action, answered with a 32-bit result. The records below
// are in-memory records of this process (native byte order).
#pragma once

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"

struct GrafPort;                 // host/graphics/graphics.h
struct ComponentInstanceRecord;  // host/components/components.h
struct EventRecord;              // host/dialogs/dialogs.h
using RgnHandle = Handle;        // host/graphics/graphics.h

inline constexpr OSType kMovieControllerComponentType = FourCC("play");
// The standard controller's subtype: 0x00 's' 't' 'd'.
inline constexpr OSType kStandardMovieControllerSubType = 0x00737464;
// The controller without a bar, which plays through a standard controller it opens.
inline constexpr OSType kNoInterfaceMovieControllerSubType = FourCC("none");

// Creation flags of NewMovieController (host/movies/movie_children.h).
inline constexpr SInt32 kMCCreateNotVisible = 0x8;  // the controller starts invisible

// Action codes (the parameter is a value or a pointer, per action).
enum : SInt16 {
    kMCActionIdle = 1,                       // modifier keys by value
    kMCActionDraw = 2,                       // window or null
    kMCActionActivate = 3,
    kMCActionDeactivate = 4,
    kMCActionMouseDown = 5,                  // const EventRecord*
    kMCActionKey = 6,                        // const EventRecord*
    kMCActionPlay = 8,                       // Fixed rate by value; 0 stops, 1 the preferred rate
    kMCActionGoToTime = 12,                  // const TimeRecord*
    kMCActionSetVolume = 14,                 // volume in the low 16 bits
    kMCActionGetVolume = 15,                 // SInt16* out
    kMCActionStep = 18,                      // frame count in the low 16 bits (0 counts as 1)
    kMCActionSetLooping = 21,                // Boolean by value
    kMCActionGetLooping = 22,                // Boolean* out
    kMCActionSetLoopIsPalindrome = 23,       // Boolean by value
    kMCActionGetLoopIsPalindrome = 24,       // Boolean* out
    kMCActionSetGrowBoxBounds = 25,          // const Rect*
    kMCActionControllerSizeChanged = 26,     // notice
    kMCActionSetSelectionBegin = 29,         // const TimeRecord*
    kMCActionSetSelectionDuration = 30,      // const TimeRecord*
    kMCActionSetKeysEnabled = 32,            // Boolean by value
    kMCActionGetKeysEnabled = 33,            // Boolean* out
    kMCActionSetPlaySelection = 34,          // Boolean by value
    kMCActionGetPlaySelection = 35,          // Boolean* out
    kMCActionSetUseBadge = 36,               // Boolean by value
    kMCActionGetUseBadge = 37,               // Boolean* out
    kMCActionSetFlags = 38,                  // SInt32 by value
    kMCActionGetFlags = 39,                  // SInt32* out
    kMCActionSetPlayEveryFrame = 40,         // Boolean by value
    kMCActionGetPlayEveryFrame = 41,         // Boolean* out
    kMCActionGetPlayRate = 42,               // Fixed* out
    kMCActionShowBalloon = 43,
    kMCActionBadgeClick = 44,                // Boolean* preset to 1 (notice)
    kMCActionMovieClick = 45,                // const EventRecord* (notice)
    kMCActionSuspend = 46,
    kMCActionResume = 47,
    kMCActionSetControllerKeysEnabled = 48,  // Boolean by value
    kMCActionGetTimeSliderRect = 49,         // Rect* out
    kMCActionMovieEdited = 50,               // notice
    kMCActionGetDragEnabled = 51,            // Boolean* out
    kMCActionSetDragEnabled = 52,            // Boolean by value
    kMCActionGetSelectionBegin = 53,         // TimeRecord* out
    kMCActionGetSelectionDuration = 54,      // TimeRecord* out
    kMCActionPrerollAndPlay = 55,            // Fixed rate by value
    kMCActionGetCursorSettingEnabled = 56,
    kMCActionSetCursorSettingEnabled = 57,
    kMCActionSetColorTable = 58,             // colour table handle or null
    kMCActionLinkToURL = 59,                 // handle of link text
    kMCActionCustomButtonClick = 60,         // const EventRecord* (notice)
    kMCActionForceTimeTableUpdate = 61,
    kMCActionSetControllerTimeLimits = 62,   // record whose second word is the loaded time
    kMCActionExecuteAllActionsForVYEvent = 63,  // const MCResolvedEventSpec*
    kMCActionExecuteOneActionForVYEvent = 64,   // const MCResolvedEventSpec*
    kMCActionAdjustCursor = 65,              // const EventRecord* (notice)
    kMCActionUseTrackForTimeTable = 66,      // MCTrackTimeTableQuery*
    kMCActionClickAndHoldPoint = 67,         // record whose first word is the point
    kMCActionShowMessageString = 68,         // short string (notice)
    kMCActionShowStatusString = 69,          // const MCStatusStringRecord*
    kMCActionGetExternalMovie = 70,          // record the application answers (notice)
    kMCActionGetChapterTime = 71,
    kMCActionPerformActionList = 72,
    kMCActionEvaluateExpression = 73,
    kMCActionFetchParameterAs = 74,
    kMCActionGetCursorByID = 75,
    kMCActionGetNextURL = 76,                // handle of the 'next' link text (notice)
    kMCActionMovieChanged = 77,
    kMCActionDoSpecialAction = 78,
    kMCActionGoToTimeAndPlay = 79,           // const MCTimeAndRate*
    kMCActionGetChapterInfo = 80,
    kMCActionLinkToURLExtended = 81,         // atom container of a parsed link
    kMCActionSetVolumeStep = 82,             // SInt32 by value, -256..256
    kMCActionAutoPlay = 83,                  // Fixed rate by value
    kMCActionPauseToBuffer = 84,             // Fixed rate by value; 0 the preferred rate
    kMCActionAppMessageReceived = 85,
    kMCActionMovieFinished = 86,             // notice: the end was reached
    kMCActionSetHostWindow = 87,             // window by value
    kMCActionGetHostWindow = 88,             // window* out; null answers 206
    kMCActionEvaluateExpressionWithType = 89,
    kMCActionGetMovieName = 90,              // short-string buffer
    kMCActionGetMovieID = 91,                // SInt32* out
    kMCActionGetMovieActive = 92,            // Boolean* out
    kMCActionKeyFocus = 93,                  // MCKeyFocusQuery*
    kMCActionSetKeyFocus = 94,
    kMCActionAddActionNotification = 95,     // MCActionNotificationRecord*
    kMCActionRemoveActionNotification = 96,  // const MCActionNotificationRecord*
    kMCActionKeyUp = 97,                     // const EventRecord*
    kMCActionGetStatusString = 98,           // MCStatusStringOut*
    kMCActionChapterListChanged = 99,        // notice
    kMCActionLoadStateChanged = 100,         // notice: the new load state
    kMCActionEditingChanged = 101,           // notice
    kMCActionCurrentChapterChanged = 102,    // notice: the chapter number
    kMCActionPrePrerollCompleted = 103,      // notice: the status
    kMCActionDrawOffscreenRect = 104,        // const Rect*
    kMCActionLastCode = 104,
};

// Controller flags (actions 38/39).
inline constexpr SInt32 kMCFlagSuppressMovieFrame = 0x1;
inline constexpr SInt32 kMCFlagSuppressStepButtons = 0x2;
inline constexpr SInt32 kMCFlagSuppressSpeakerButton = 0x4;
inline constexpr SInt32 kMCFlagsUseWindowPalette = 0x8;
inline constexpr SInt32 kMCFlagsDontInvalidate = 0x10;
inline constexpr SInt32 kMCFlagsUseCustomButton = 0x20;
inline constexpr SInt32 kMCFlagsAutoPlayCue = 0x80;     // mirrored into the movie's private info 'aupc'
inline constexpr SInt32 kMCFlagsNoSegment = 0x100;      // the controller leaves the active segment alone
inline constexpr SInt32 kMCFlagsChildOfTrack = 0x200;   // the movie plays inside a parent's movie track
inline constexpr SInt32 kMCFlagsDontPortMovie = 0x1000; // SetMovie does not give the bar the movie's port
inline constexpr SInt32 kMCFlagsNoAutoPlayWhenPlayable = 0x2000;
inline constexpr SInt32 kMCFlagsNoEndOfMovieWork = 0x4000;
inline constexpr SInt32 kMCFlagsDontMoveMovieBox = 0x8000;

// The dialog layer's menus (host/dialogs/dialogs.h), named by the edit menu calls.
struct VYMenuRecord;

// Controller info flags (MCGetControllerInfo).
inline constexpr SInt32 kMCInfoUndoAvailable = 0x1;
inline constexpr SInt32 kMCInfoCutAvailable = 0x2;
inline constexpr SInt32 kMCInfoCopyAvailable = 0x4;
inline constexpr SInt32 kMCInfoPasteAvailable = 0x8;
inline constexpr SInt32 kMCInfoClearAvailable = 0x10;
inline constexpr SInt32 kMCInfoHasSound = 0x20;
inline constexpr SInt32 kMCInfoIsPlaying = 0x40;
inline constexpr SInt32 kMCInfoIsLooping = 0x80;
inline constexpr SInt32 kMCInfoIsInPalindrome = 0x100;
inline constexpr SInt32 kMCInfoEditingEnabled = 0x200;
inline constexpr SInt32 kMCInfoMovieHasActions = 0x400;

// MCGetInterfaceElement: 1-7 the cells of the sound pop-up's artwork, then these.
inline constexpr SInt32 kMCInterfaceElementVolumeSlider = 128;  // a new picture
inline constexpr SInt32 kMCInterfaceElementVolumeThumb = 129;   // a new picture
inline constexpr SInt32 kMCInterfaceElementZero = 256;          // SInt32
inline constexpr SInt32 kMCInterfaceElementTrue = 257;          // Boolean
inline constexpr SInt32 kMCInterfaceElementFalse = 258;         // Boolean

// Capabilities (MCSetControllerCapabilities).
inline constexpr SInt32 kMCCapabilityIdleWhenTargeted = 0x1;  // schedule idle time also when targeted

// Notification flags.
inline constexpr UInt32 kMCNotifyBefore = 0x1;
inline constexpr UInt32 kMCNotifyAfter = 0x2;
inline constexpr UInt32 kMCNotifyCancelAction = 0x200;  // a before-notification cancels the action
inline constexpr UInt32 kMCNotifyFilterHandled = 0x400; // a filter took the action
inline constexpr OSType kMCNotificationAdded = FourCC("noti");  // written into an added record's first word

// The old-style filter may change the action code; the filter with a reference may not. Both
// answer true when they took the action.
using MCActionFilterProcPtr = Boolean (*)(ComponentInstanceRecord* mc, SInt16* action, void* params);
using MCActionFilterWithRefConProcPtr = Boolean (*)(ComponentInstanceRecord* mc, SInt16 action, void* params,
                                                    RefConType refCon);
// What MCGetDoActionsProc hands out: runs an action on the controller named by the reference.
using MCDoActionsProcPtr = VYStatus (*)(RefConType refCon, SInt16 action, void* params, Boolean* handled);
// The bar needs drawing in that rectangle (x from the port's left, y from the bar's bottom): the
// host's view draws it with MCDrawControllerWithZGContext. inEvent: called while MCHandleEvent runs.
using MCNeedsDisplayProcPtr = void (*)(float x, float y, float width, float height, RefConType refCon,
                                       Boolean inEvent);
// The host view's coordinates when the host, not a port, shows the controller: selector 1 takes
// `point` from global to the view's local coordinates, 2 answers the mouse in the view's local
// coordinates, 3 takes `point` from the view's local coordinates to global. `viewKind` 1 is the
// controller's view, 2 the movie's.
using MCViewTranslationProcPtr = VYStatus (*)(SInt32 selector, SInt32* viewKind, Point* point, RefConType refCon);
enum : SInt32 { kMCViewGlobalToLocal = 1, kMCViewMouse = 2, kMCViewLocalToGlobal = 3 };
enum : SInt32 { kMCViewController = 1, kMCViewMovie = 2 };
// The host view's mouse button: query 1 asks whether the button is still down (a tracking loop's
// pass), 2 whether it is down; the answer goes to *result.
using MCMouseStateProcPtr = VYStatus (*)(SInt32 query, Boolean* result, RefConType refCon);
enum : SInt32 { kMCMouseStillDown = 1, kMCMouseButtonDown = 2 };
// MCHandleEvent's kinds: a classic event record, or a host event reference.
inline constexpr OSType kMCEventKindRecord = FourCC("erec");
inline constexpr OSType kMCEventKindReference = FourCC("eref");
// MCHandleEvent: the controller did not take the event.
inline constexpr VYStatus kErrEventNotHandled = -9874;
// A notification procedure: `addFlags` (0 on entry) receives flags the dispatch adds.
using MCActionNotificationProcPtr = void (*)(ComponentInstanceRecord* mc, SInt16 action, void* params,
                                             UInt32 flags, UInt32* addFlags, RefConType refCon);

// Actions 95 and 96.
struct MCActionNotificationRecord {
    UInt32 word;                         // 'noti' once added
    MCActionNotificationProcPtr proc;
    RefConType refCon;
    UInt32 flags;                        // kMCNotifyBefore and/or kMCNotifyAfter
};

// Actions 63 and 64.
struct MCResolvedEventSpec {
    VYAtomContainer container;
    VYAtom atom;  // the parent atom (63) or the action atom (64)
    Track track;
    RefConType targetRefCon;  // 0 when none
};

// Action 66.
struct MCTrackTimeTableQuery {
    UInt32 trackID;
    Boolean answer;
};

// Action 69.
inline constexpr UInt32 kMCStatusStringShow = 0x4;
inline constexpr UInt32 kMCStatusStringNumber = 0x18;  // both bits: the high half as a number first
struct MCStatusStringRecord {
    UInt32 flags;
    const char* text;
};
// Action 98.
struct MCStatusStringOut {
    UInt16 flags;
    Handle text;  // null: the flags only
};

// Action 79.
struct MCTimeAndRate {
    TimeValue time;  // -1: the current time
    Fixed rate;      // 0: the movie's rate before the action
};

// Action kMCActionKeyFocus: asks for the key focus (mode 2) or the next focus target in a
// direction (mode 1); the controller writes `result` and `mode`.
struct MCKeyFocusQuery {
    UInt32 refCon;
    SInt32 navigation;
    UInt32 result;
    UInt16 mode;
};
