// The wired-action engine of the standard movie controller: action atoms and their readers,
// running actions and finding their targets, parameters, expressions and the variable stack.
//
// Everything here runs on the thread that drives the controller. Actions, events raised by
// actions, forwarded actions and expressions nest; movie data decides how deep, so every
// entry point counts its nesting on the instance (`wiredDepth`) and refuses to go deeper than
// kWiredMaxNesting with kErrParam, running nothing.
#pragma once

#include <string>

#include "controller/common/std_player.h"
#include "host/atoms/atom_container.h"
#include "host/atoms/xml_list.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"

inline constexpr UInt32 kWiredMaxNesting = 64;

// Atom types of the wired-action format.
inline constexpr OSType kWiredEventAtom = FourCC("evnt");
inline constexpr OSType kWiredActionAtom = FourCC("actn");
inline constexpr OSType kWiredWhichAtom = FourCC("whic");
inline constexpr OSType kWiredCustomAtom = FourCC("cust");
inline constexpr OSType kWiredParameterAtom = FourCC("parm");
inline constexpr OSType kWiredFlagsAtom = FourCC("flag");
inline constexpr OSType kWiredMinAtom = FourCC("minv");
inline constexpr OSType kWiredMaxAtom = FourCC("maxv");
inline constexpr OSType kWiredTargetAtom = FourCC("targ");
inline constexpr OSType kWiredExpressionAtom = FourCC("expr");
inline constexpr OSType kWiredOperatorAtom = FourCC("oper");
inline constexpr OSType kWiredOperandAtom = FourCC("oprn");
inline constexpr OSType kWiredStackAtom = FourCC("stak");
inline constexpr OSType kWiredSpriteVariableText = 3079;  // 0xC07, a 'parm' child
inline constexpr OSType kWiredFlashVariableText = 9216;   // 0x2400, a 'parm' child

// Parameter flags ('flag' data).
inline constexpr UInt32 kWiredParamRelative = 0x2;
inline constexpr UInt32 kWiredParamWrap = 0x4;
inline constexpr UInt32 kWiredParamToggle = 0x8;

// Parameter types of fetchParameterAs.
enum : SInt32 {
    kWiredTypeBoolean = 1,
    kWiredTypeShort = 2,
    kWiredTypeLong = 3,
    kWiredTypeMatrix = 4,
    kWiredTypeGraphicsMode = 5,
    kWiredTypeHandle = 6,
    kWiredTypeShortText = 7,
    kWiredTypeFloat = 8,
    kWiredTypePoint = 9,
    kWiredTypeContainer = 10,
    kWiredTypeEvent = 11,
    kWiredTypeFixed = 12,
    kWiredTypeTimes256 = 13,
    kWiredTypeRegion = 14,
    kWiredTypeRecord20 = 15,
    kWiredTypeText = 16,
};

// The event record of a wired event (our own record, native order). Version 2 for every
// record this system makes; version 1 has only the first four fields.
struct VYEventRecord {
    UInt32 version;
    OSType eventType;
    UInt32 where;     // vertical in the high 16 bits, horizontal in the low 16
    UInt32 flags;     // kVYEventHasList: payload is the event's own parameter list
    VYListRef payload;
    UInt32 param1;    // 'key ', 'keyU': the character code
    UInt32 param2;    // the modifier keys
    UInt32 param3;    // 'key ', 'keyU': the scan code
};
inline constexpr UInt32 kVYEventHasList = 0x1;
inline constexpr UInt32 kVYEventRecordStoredSize = 32;  // eight 32-bit words as stored in atoms

// A frame of the local variable stack: the event's parameter list (made on first use, or the
// event's own) and the event whose actions are running.
struct WiredStackFrame {
    VYListRef eventList;
    VYEventRecord* event;
};

// ---- Expressions (wired_expression.cpp) ----------------------------------------------

struct WiredOperatorRecord {
    float a;
    float b;
    float result;
};
using WiredOperatorProc = VYStatus (*)(WiredOperatorRecord* r);
// The procedure of an operator code, or null for a code that is not an operator.
WiredOperatorProc LookupWiredOperator(OSType code);

// The value of an 'expr' atom: a number at result (when given) or, for an operand that
// produces text and a text type asked for (7, 16), a NUL-terminated handle at text.
VYStatus evaluateExpression(StdPlayerInstance* r, VYAtomContainer c, VYAtom expr, float* result,
                            SInt32 requestedType, Handle* text);
// The value of an 'oprn' atom. The engine itself knows operand 1 (a nested expression) and
// 2 (a constant single float, 4 bytes); the operand unit answers the others through its route.
VYStatus fetchOperandValue(StdPlayerInstance* r, VYAtomContainer c, VYAtom operand, float* result,
                           SInt32 requestedType, Handle* text);
struct WiredOperandFrame;
using WiredOperandRoute = VYStatus (*)(StdPlayerInstance* r, VYAtomContainer c, VYAtom operandChild,
                                       OSType code, const WiredOperandFrame* frame, float* result,
                                       SInt32 requestedType, Handle* text);
void SetWiredOperandRoute(WiredOperandRoute route);
// The operand unit's routes (controller/wired/operands/), installed with the engine's.
void WiredInstallOperands();
// The action families (controller/wired/actions/), installed with the engine's.
void WiredInstallActions();
// The list actions and the data exchange (controller/wired/lists/): the family's routine, the
// idle work on the pending exchanges and their end at Close.
void WiredListsInstall();
void WiredListsIdle(StdPlayerInstance* r);
void WiredListsClosing(StdPlayerInstance* r);
// The music actions' tune buffers of the controller (controller/wired/actions/) go at Close.
void WiredMediaTrackActionsClosing(StdPlayerInstance* r);

// The local variable stack: frames in 'stak' atoms of the instance's `variableStack`, the top
// at index 1.
VYStatus localVariableStack_Push(StdPlayerInstance* r, const WiredStackFrame* frame);
VYStatus localVariableStack_Pop(StdPlayerInstance* r);
VYStatus localVariableStack_Top(StdPlayerInstance* r, WiredStackFrame* frame);
VYStatus localVariableStack_SetTop(StdPlayerInstance* r, const WiredStackFrame* frame);

// A child of a list element as a number ('floa', or 'str ' scanned as a decimal).
VYStatus getNamedValue(VYListElementRef parent, VYListElementRef element, const char* name, float* result,
                       Boolean alsoByPath);
// The number as text: a whole number in decimal, others with three digits after the point.
VYStatus rFloatToCString(float value, Handle text);

// Integer conversions of wired numbers: truncation toward zero and rounding half away from
// zero, both saturating at the 32-bit ends, NaN giving INT32_MIN.
SInt32 WiredTruncate(float v);
SInt32 WiredRound(float v);

// Nesting on the instance: Enter answers false (and counts nothing) past kWiredMaxNesting.
bool WiredEnter(StdPlayerInstance* r);
void WiredLeave(StdPlayerInstance* r);

// ---- Parameters (wired_parameters.cpp) ------------------------------------------------
//
// Results, bounds and current values are native values of the type's layout: 1 a Boolean
// byte, 2 SInt16 (UInt16 unsigned), 3 SInt32 (UInt32), 4 MatrixRecord, 5 WiredGraphicsMode,
// 6 a caller's Handle (the address of one), 7 Str255, 8 float, 9 Point, 10 VYAtomContainer (a
// new container stored at the address), 11 VYEventRecord, 12 Fixed, 13 SInt32, 14 a caller's
// RgnHandle, 15 WiredRecord20, 16 a caller's Handle. Constants in atoms are big-endian and are
// read as such.
struct WiredGraphicsMode {
    SInt32 mode;
    UInt16 red, green, blue;
};
struct WiredRecord20 {
    UInt32 words[5];  // e.g. a component description: type, subtype, manufacturer, flags, mask
};

VYStatus fetchParameterAs(StdPlayerInstance* r, VYAtomContainer c, VYAtom action, SInt32 index, SInt32 type,
                          UInt32 acceptedFlags, const void* lower, const void* upper, const void* current,
                          void* result, Boolean isUnsigned);
// The 16-bit bounding step: value (plus delta when relative), clamped or wrapped into the bounds
// (the 16-bit limits where a bound is missing), stored at result as 16 bits.
void constrainShort(void* result, SInt32 value, SInt32 delta, UInt32 flags, Boolean hasLower, SInt32 lower,
                    Boolean hasUpper, SInt32 upper, Boolean isUnsigned);
// A new element reference at the path that parameter index names below root (the root itself
// for an empty path); *out 0 on failure.
VYStatus fetchElementRef(StdPlayerInstance* r, VYListElementRef root, VYAtomContainer c, VYAtom action,
                         SInt32 index, VYListElementRef* out);

// ---- Execution and targets (wired_execution.cpp) -------------------------------------

// The families that carry out actions, by code range.
enum class WiredFamily : UInt8 {
    kNone, kMovie, kTrack, kSprite, kVR, kMusic, kSystem, kSpriteTrack, kFlashTrack, kMovieTrack, kTextTrack,
    kMultiTarget, kCount
};
// The family of an action code (after 0xC05 became 0x1802); kNone for the ignored bands.
WiredFamily WiredFamilyOfCode(SInt32 code);

// What a family routine gets: the resolved target and the action.
struct WiredFamilyCall {
    StdPlayerInstance* r;
    SInt32 code;
    VYAtomContainer container;
    VYAtom action;
    ComponentInstance controller;  // the target's controller (movie and track families)
    Movie movie;
    Track track;
    SInt32 spriteID;
    MCDoActionsProcPtr doAction;
    RefConType doActionRefCon;
    void* vrInstance;
};
using WiredFamilyRoute = VYStatus (*)(const WiredFamilyCall& call);
// The action units register their routines here; a family without one answers 0.
void SetWiredFamilyRoute(WiredFamily family, WiredFamilyRoute route);
WiredFamilyRoute GetWiredFamilyRoute(WiredFamily family);

// Component description and cache entry of custom handlers.
struct ActionHandlerCacheEntry {
    ComponentDescription description;
    UInt32 handlerID;
    ComponentInstance instance;  // null when none
};
// What a custom handler gets (selector -9).
struct WiredActionContext {
    Movie targetMovie;
    MCDoActionsProcPtr doActions;
    RefConType doActionsRefCon;
    Track targetTrack;
    RefConType targetRefCon;
    Track sourceTrack;
    RefConType sourceRefCon;
};
// The record of controller action 70: the application stores the movie and its controller.
struct WiredExternalMovieRequest {
    OSType kind;          // 'mona' or 'moid'
    StringPtr name;       // 256 bytes: length byte and characters
    SInt32 movieID;
    Movie* movie;
    ComponentInstance* controller;
};

VYStatus performActionList(StdPlayerInstance* r, VYAtomContainer c, VYAtom parent);
VYStatus executeOneAction(StdPlayerInstance* r, VYAtomContainer c, VYAtom action);
VYStatus executeCustomAction(StdPlayerInstance* r, VYAtomContainer c, VYAtom action, VYAtom custom);
Movie resolveMovieTarget(StdPlayerInstance* r, Movie start, VYAtomContainer c, VYAtom action, VYAtom target,
                         ComponentInstance* outController, Track* outMovieTrack, MCDoActionsProcPtr* outProc,
                         RefConType* outRefCon, VYAtom* outTarget, bool* outSend);
// The track a resolved target names ('trty' with 'trin', 'trna', 'trid', 'trin'), within its movie
// (for a movie track's movie, that track when nothing else is named); else the running event's track,
// with *outDefault set.
Track resolveTrackInTarget(StdPlayerInstance* r, VYAtomContainer c, Movie movie, VYAtom reached, Track movieTrack,
                           bool* outDefault);
Track resolveTrackTarget(StdPlayerInstance* r, VYAtomContainer c, VYAtom atom, ComponentInstance* outController,
                         Movie* outMovie, MCDoActionsProcPtr* outProc, RefConType* outRefCon, VYAtom* outTarget,
                         bool* outDefault, bool* outSend);
SInt32 resolveSpriteTarget(StdPlayerInstance* r, VYAtomContainer c, VYAtom atom, Track track, bool* outDefault);
RefConType resolveFlashTarget(StdPlayerInstance* r, VYAtomContainer c, VYAtom atom, Track track);
Track findTrackByName(StdPlayerInstance* r, Movie movie, VYAtomContainer c, VYAtom designator);
Track findTrackByID(StdPlayerInstance* r, Movie movie, VYAtomContainer c, VYAtom designator);
Track findTrackByIndex(StdPlayerInstance* r, Movie movie, VYAtomContainer c, VYAtom designator);
VYStatus SendActionToController(StdPlayerInstance* r, VYAtomContainer c, VYAtom action, ComponentInstance target);
MCDoActionsProcPtr getRootMovieControllerActionCallbacks(StdPlayerInstance* r, RefConType* outRefCon);
VYStatus doActionOnRootController(StdPlayerInstance* r, SInt16 action, void* param);
ComponentInstance cacheActionHandler(StdPlayerInstance* r, const ComponentDescription* d, UInt32 handlerID);
void closeAllCachedActionHandlers(StdPlayerInstance* r);

// A movie's name ("moviename=" in its first 'plug' item with that prefix) and ID ("movieid=").
bool WiredMovieName(Movie movie, Str255 name);
SInt32 WiredMovieID(Movie movie);
// A track's 'name' user data (at most 255 bytes).
bool WiredTrackName(Track track, Str255 name);
// Names compare without regard to case, with regard to diacritical marks.
bool WiredNamesEqual(ConstStringPtr a, ConstStringPtr b);

// The sending objects a forwarded container carries ('smov', 'strk', 'sref', 'scon'), read
// through their checked tokens: an object that is not alive reads as none.
struct WiredSource {
    bool present = false;  // 'smov' was there
    Movie movie = nullptr;
    Track track = nullptr;
    RefConType refCon = 0;
    ComponentInstance controller = nullptr;
};
VYStatus WiredReadSource(VYAtomContainer c, WiredSource* out);

// What fetchOperandValue found before it dispatches an operand: the sender of a forwarded
// container and the operand's target movie with its controller (or, for a movie in a movie
// track, the procedure that reaches that controller).
struct WiredOperandFrame {
    WiredSource source;
    Movie targetMovie = nullptr;
    ComponentInstance controller = nullptr;
    MCDoActionsProcPtr doActions = nullptr;
    RefConType doActionsRefCon = 0;
    // The operand's atom, its own 'targ' (0 without one), the innermost target the movie was reached
    // through and the movie track of that movie, so that a track operand does not resolve the
    // movie a second time.
    VYAtom operand = 0;
    VYAtom target = 0;
    VYAtom reached = 0;
    Track movieTrack = nullptr;
};

// The operand trace (for tools; off until turned on): while on, every expression an action
// evaluates on this thread is written into that action's text, as " expr OP A B -> R" for each
// operator applied (OP its code without trailing spaces, then each operand's value and the result)
// and " expr A -> A" for an expression of one operand (" expr \"TEXT\"" when it gave text), in the
// order they were evaluated (an operand's own expression first). An action executed inside another
// has a text of its own. TakeWiredOperandTrace hands over the text of the action running now (the
// action trace calls it) and empties it; outside an action it answers nothing.
void SetWiredOperandTrace(bool on);
std::string TakeWiredOperandTrace();
// The engine's side of the trace: the text of an action on its way (pushed by executeOneAction,
// popped on every way out) and an expression's line written into the innermost one.
struct WiredOperandTraceScope {
    bool pushed;
    WiredOperandTraceScope();
    ~WiredOperandTraceScope();
    WiredOperandTraceScope(const WiredOperandTraceScope&) = delete;
    WiredOperandTraceScope& operator=(const WiredOperandTraceScope&) = delete;
};
bool WiredOperandTraceOn();
void WiredTraceExpression(OSType op, const float* operands, int count, float result, Handle text);

// Installs the engine's controller actions (64, 72, 73, 74, 89) in the dispatcher's routes.
void WiredInstallRoutes();
// The instance's engine state goes: cached handlers closed, the cache and the stack freed.
void WiredControllerClosing(StdPlayerInstance* r);

// The parameter list of an event ('evpa'): the event's own list when it carries one (flags bit
// 0, version 2 or more, a payload), else a new list with the element "event" holding "where"
// ("h", "v": the point through the inverse of the movie's matrix) for the mouse events, or "key",
// "modifiers" and "scanCode" for 'key ', each the number as text ('str '). *ownedHere tells
// whether the caller disposes the list.
VYStatus WiredEventList(StdPlayerInstance* r, const VYEventRecord* event, VYListRef* out, bool* ownedHere);
