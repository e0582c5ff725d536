// vistrel control FILE [--script S] [--save OUT]: the movie under an invisible standard controller
// on the hand-stepped clock. Each action a notification procedure hears after it ran is printed
// (code, parameter, flags) with the movie time. Without a script the movie plays once to its end.
// Edit steps run through the controller's edit calls; --save writes the edited movie, flattened.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/wired_trace.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/data_sources.h"
#include "host/movies/hand_clock.h"
#include "host/movies/launch_requests.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "tools/commands.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"

namespace {

// The help text doubles as the reference for the script language: the words runControl,
// RunEditStep and ParseKeyStep accept and the line formats the print functions emit are described
// here, so a change to either belongs in this text too.
const ToolSyntax kSyntax{
    "control",
    {"FILE [--script S] [--save OUT] [--wired] [--png DIR [--window]]", "FILE --window"},
    "play a movie under a movie controller on a hand-stepped clock and print the actions it hears",
    {{"script", "S", "a file of steps, one a line (below); without one the movie plays once to its end"},
     {"save", "OUT", "after the script, write the movie as it then is into the movie file OUT, its media data copied"},
     {"wired", nullptr,
      "also print a line for each wired action the controller executes: 'wired CODE FAMILY TRACK STATUS "
      "[sprite ID] [expr ...]' (the target track's ID, 0 for none), then each expression the action "
      "evaluated, in order: 'expr OP A B -> R' for an operator (its code, each operand's value, the "
      "result), 'expr A -> A' for a lone operand, 'expr \"TEXT\"' for one that gave text"},
     {"png", "DIR",
      "draw the movie and its control bar into a window's port (without a display, the headless one) and "
      "write it as DIR/step_NNNN.png after each step (numbered from 1; without a script once, at the end)"},
     {"window", nullptr,
      "show the movie in a window (on the display --display names) and play it in real time until the "
      "window is closed; without a display, until the movie ends. With --png, the window is shown and each "
      "PNG is read back from it as the display shows it"}},
    "Steps: 'action CODE VALUE' runs a controller action with a value (a rate is 16.16: 65536 plays "
    "forwards at the normal rate) and prints its result; 'ticks N' moves the clock on by N sixtieths of "
    "a second, a tick at a time, giving the controller idle time after each; 'idle N' gives it idle "
    "time N times without moving the clock. '#' starts a comment.\n\n"
    "Edits (editing is enabled when the script has one; times in the movie's time scale): 'select START "
    "DURATION'; 'time T' moves the movie to T; 'cut', 'copy' (the movie made is kept for 'paste'), "
    "'paste' (the kept movie, else the scrap's), 'clear', 'undo', 'add [scaled]', 'trim'; 'menu ITEM "
    "[MODS]' sets up an edit menu for the modifiers and chooses its item (1 undo, 3 cut, 4 copy, 5 paste, "
    "6 clear), printing the item's text. Each prints 'edit STEP -> STATUS SELSTART SELDURATION TIME "
    "DURATION'.\n\n"
    "Events (the movie and its bar in a window at (60, 40); points X Y in the window's coordinates; MODS "
    "any of cmd, shift, option, control): 'down X Y [MODS]' a mouse-down handed to MCIsPlayerEvent, "
    "tracked through the 'drag X Y [MODS]', 'ticks N', 'hold [MODS|none]' and 'poll N' lines after it "
    "up to its 'up [X Y]'; 'key C [MODS] [code N]' and 'autokey ...' a key (C one character, 0xNN, or "
    "return, enter, escape, tab, backspace, left, right, up, down, space); 'keyup C ...'; 'update' and "
    "'activate' the window's; 'event WHAT MSG' any event record. Each prints 'event WHAT -> ANSWER "
    "TIME'.\n\n"
    "Each line printed is 'heard CODE PARAMETER FLAGS TIME': an action after it ran, its parameter, "
    "the notification flags (2: after; 0x400: a filter took it) and the movie time then. After a step's "
    "lines (without a script, before the last line) come the requests the movie's links made of the "
    "system, which this host records and does not carry out: 'launch player URL' (the URL in the player "
    "application), 'launch default URL' (with the system's default handler), 'launch browser CLASS ID "
    "FILE' (an event to the file browser, '-' for no file)."};

// The requests the movie's links made of the system since the last call (this host starts nothing
// and records them): 'launch player URL', 'launch default URL', 'launch browser CLASS ID FILE'.
void PrintLaunchRequests() {
    for (const VYLaunchRequest& q : VYTakeLaunchRequests()) {
        switch (q.kind) {
            case VYLaunchKind::kOpenInPlayer:
                std::printf("launch player %s\n", q.url.c_str());
                break;
            case VYLaunchKind::kOpenWithDefaultHandler:
                std::printf("launch default %s\n", q.url.c_str());
                break;
            case VYLaunchKind::kFileBrowserEvent:
                // An empty file name is printed as '-' so that the line keeps the same number of
                // fields.
                std::printf("launch browser %s %s %s\n", FourCCString(q.eventClass).c_str(),
                            FourCCString(q.eventID).c_str(), q.file.empty() ? "-" : q.file.c_str());
                break;
        }
    }
}

// Context for the notification procedure, handed over as its refcon so that Print can read the
// movie's time. It lives on the stack of the function that registers it and has to stay in scope
// until that function disposes the controller.
struct Heard {
    Movie movie;
};

// Trace callback for --wired. The line is built in pieces: code, family, track ID and status
// first, a sprite field only when the target refcon is not 0, then the operand text taken from the
// trace that runControl turns on with VistrelSetWiredOperandTrace.
void PrintWired(SInt32 code, const char* family, Movie, Track track, SInt32 targetRefCon, VYStatus status) {
    std::printf("wired 0x%x %s %d %d", static_cast<unsigned>(code), family, track ? static_cast<int>(GetTrackID(track)) : 0,
                static_cast<int>(status));
    if (targetRefCon) std::printf(" sprite %d", static_cast<int>(targetRefCon));
    std::printf("%s\n", VistrelTakeWiredOperands().c_str());
}

// Second trace callback of --wired: one line for a data source, with its reference, the received
// count and the status.
void PrintDataSource(const char* reference, UInt32 received, VYStatus status) {
    std::printf("data-source %s %u %d\n", reference, static_cast<unsigned>(received), static_cast<int>(status));
}

// What an action's parameter is: a value, or a record of one of these kinds.
enum class ParamKind {
    kValue,        // the number itself
    kNull,         // a pointer (a window, a colour table) a script can only give as none
    kTime,         // const TimeRecord*: a time in the movie's scale
    kTimeAndRate,  // const MCTimeAndRate*
    kOutBoolean,   // the action writes its answer there
    kOutShort,
    kOutLong,
    kOutFixed,
    kOutRect,
    kOutTime,
    kOutWindow,
    kEvent,  // const EventRecord*
    kRect,   // const Rect*
    kRecord, // any other record, which a script cannot give
};

// A row for an action whose parameter is not a plain number. An action without a row counts as
// kValue in both RunAction and ParamText, so an action that takes a record needs a row here, or
// its pointer would be printed as a number. The name appears in RunAction's refusals.
struct ActionParam {
    SInt16 code;
    ParamKind kind;
    const char* name;
};

// The standard controller's actions that take anything but a plain value; the others take the number.
constexpr ActionParam kActionParams[] = {
    {kMCActionDraw, ParamKind::kNull, "draw"},
    {kMCActionMouseDown, ParamKind::kEvent, "mouse down"},
    {kMCActionKey, ParamKind::kEvent, "key"},
    {kMCActionGoToTime, ParamKind::kTime, "go to time"},
    {kMCActionGetVolume, ParamKind::kOutShort, "get volume"},
    {kMCActionGetLooping, ParamKind::kOutBoolean, "get looping"},
    {kMCActionGetLoopIsPalindrome, ParamKind::kOutBoolean, "get loop is palindrome"},
    {kMCActionSetGrowBoxBounds, ParamKind::kRect, "set grow box bounds"},
    {kMCActionSetSelectionBegin, ParamKind::kTime, "set selection begin"},
    {kMCActionSetSelectionDuration, ParamKind::kTime, "set selection duration"},
    {kMCActionGetKeysEnabled, ParamKind::kOutBoolean, "get keys enabled"},
    {kMCActionGetPlaySelection, ParamKind::kOutBoolean, "get play selection"},
    {kMCActionGetUseBadge, ParamKind::kOutBoolean, "get use badge"},
    {kMCActionGetFlags, ParamKind::kOutLong, "get flags"},
    {kMCActionGetPlayEveryFrame, ParamKind::kOutBoolean, "get play every frame"},
    {kMCActionGetPlayRate, ParamKind::kOutFixed, "get play rate"},
    {kMCActionBadgeClick, ParamKind::kOutBoolean, "badge click"},
    {kMCActionMovieClick, ParamKind::kEvent, "movie click"},
    {kMCActionGetTimeSliderRect, ParamKind::kOutRect, "get time slider rect"},
    {kMCActionGetDragEnabled, ParamKind::kOutBoolean, "get drag enabled"},
    {kMCActionGetSelectionBegin, ParamKind::kOutTime, "get selection begin"},
    {kMCActionGetSelectionDuration, ParamKind::kOutTime, "get selection duration"},
    {kMCActionGetCursorSettingEnabled, ParamKind::kOutBoolean, "get cursor setting enabled"},
    {kMCActionSetColorTable, ParamKind::kNull, "set colour table"},
    {kMCActionLinkToURL, ParamKind::kRecord, "link to URL"},
    {kMCActionCustomButtonClick, ParamKind::kEvent, "custom button click"},
    {kMCActionSetControllerTimeLimits, ParamKind::kRecord, "set controller time limits"},
    {kMCActionExecuteAllActionsForVYEvent, ParamKind::kRecord, "execute all actions for event"},
    {kMCActionExecuteOneActionForVYEvent, ParamKind::kRecord, "execute one action for event"},
    {kMCActionAdjustCursor, ParamKind::kEvent, "adjust cursor"},
    {kMCActionUseTrackForTimeTable, ParamKind::kRecord, "use track for time table"},
    {kMCActionClickAndHoldPoint, ParamKind::kRecord, "click and hold point"},
    {kMCActionShowMessageString, ParamKind::kRecord, "show message string"},
    {kMCActionShowStatusString, ParamKind::kRecord, "show status string"},
    {kMCActionGetExternalMovie, ParamKind::kRecord, "get external movie"},
    {kMCActionGetChapterTime, ParamKind::kRecord, "get chapter time"},
    {kMCActionPerformActionList, ParamKind::kRecord, "perform action list"},
    {kMCActionEvaluateExpression, ParamKind::kRecord, "evaluate expression"},
    {kMCActionFetchParameterAs, ParamKind::kRecord, "fetch parameter as"},
    {kMCActionGetCursorByID, ParamKind::kRecord, "get cursor by ID"},
    {kMCActionGetNextURL, ParamKind::kRecord, "get next URL"},
    {kMCActionDoSpecialAction, ParamKind::kRecord, "do special action"},
    {kMCActionGoToTimeAndPlay, ParamKind::kTimeAndRate, "go to time and play"},
    {kMCActionGetChapterInfo, ParamKind::kRecord, "get chapter info"},
    {kMCActionLinkToURLExtended, ParamKind::kRecord, "link to URL extended"},
    {kMCActionAppMessageReceived, ParamKind::kRecord, "application message received"},
    {kMCActionSetHostWindow, ParamKind::kNull, "set host window"},
    {kMCActionGetHostWindow, ParamKind::kOutWindow, "get host window"},
    {kMCActionEvaluateExpressionWithType, ParamKind::kRecord, "evaluate expression with type"},
    {kMCActionGetMovieName, ParamKind::kRecord, "get movie name"},
    {kMCActionGetMovieID, ParamKind::kOutLong, "get movie ID"},
    {kMCActionGetMovieActive, ParamKind::kOutBoolean, "get movie active"},
    {kMCActionKeyFocus, ParamKind::kRecord, "key focus"},
    {kMCActionSetKeyFocus, ParamKind::kRecord, "set key focus"},
    {kMCActionAddActionNotification, ParamKind::kRecord, "add action notification"},
    {kMCActionRemoveActionNotification, ParamKind::kRecord, "remove action notification"},
    {kMCActionKeyUp, ParamKind::kEvent, "key up"},
    {kMCActionGetStatusString, ParamKind::kRecord, "get status string"},
    {kMCActionDrawOffscreenRect, ParamKind::kRect, "draw offscreen rect"},
};

// Null means the action has no row, which callers take as a plain value and not as an unknown
// action.
const ActionParam* ParamOf(SInt16 action) {
    for (const ActionParam& p : kActionParams)
        if (p.code == action) return &p;
    return nullptr;
}

// Keeps the scale beside the value: 1200 in a scale of 600 reads "1200/600", which is two seconds.
// The record's time base is left out.
std::string TimeText(const TimeRecord& t) {
    return std::to_string(WideToInt64(t.value)) + "/" + std::to_string(t.scale);
}

std::string RectText(const Rect& r) {
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
}

// An action's parameter in words that repeat from run to run: the value, or what the record holds
// (times as VALUE/SCALE, rectangles as TOP,LEFT,BOTTOM,RIGHT, events as event:WHAT:V,H:MODS), never
// an address; "none" for no record, "record" for one of another kind.
std::string ParamText(SInt16 action, const void* p) {
    const ActionParam* param = ParamOf(action);
    // A plain value travels in the pointer itself, so this test comes before the null test: a
    // value of 0 prints "0", while a missing record prints "none".
    if (!param || param->kind == ParamKind::kValue) return std::to_string(reinterpret_cast<intptr_t>(p));
    if (!p) return "none";
    switch (param->kind) {
    case ParamKind::kTime:
    // The answer kinds can be read here because Print is registered with kMCNotifyAfter, when the
    // action has already run. RunAction uses the same cases to print the answer it got back.
    case ParamKind::kOutTime: return TimeText(*static_cast<const TimeRecord*>(p));
    case ParamKind::kTimeAndRate: {
        const auto* r = static_cast<const MCTimeAndRate*>(p);
        return std::to_string(r->time) + "," + std::to_string(r->rate);
    }
    case ParamKind::kOutBoolean: return std::to_string(*static_cast<const Boolean*>(p));
    case ParamKind::kOutShort: return std::to_string(*static_cast<const SInt16*>(p));
    case ParamKind::kOutLong: return std::to_string(*static_cast<const SInt32*>(p));
    case ParamKind::kOutFixed: return std::to_string(*static_cast<const Fixed*>(p));
    case ParamKind::kRect:
    case ParamKind::kOutRect: return RectText(*static_cast<const Rect*>(p));
    // The record is a slot holding a window pointer. Only whether it is filled is printed, since
    // the address would differ between runs.
    case ParamKind::kOutWindow: return *static_cast<void* const*>(p) ? "window" : "none";
    case ParamKind::kEvent: {
        const auto* e = static_cast<const EventRecord*>(p);
        return "event:" + std::to_string(e->what) + ":" + std::to_string(e->where.v) + "," +
               std::to_string(e->where.h) + ":" + std::to_string(e->modifiers);
    }
    case ParamKind::kNull: return "window";
    default: return "record";
    }
}

// The notification procedure registered by PlayInWindow and runControl. The refcon brings back
// their Heard, and the time is read after the action ran, so the line for a jump shows where the
// movie is now and not where it was.
void Print(ComponentInstance, SInt16 action, void* params, UInt32 flags, UInt32*, RefConType refCon) {
    auto* h = reinterpret_cast<Heard*>(refCon);
    if (action == kMCActionIdle) return;  // every tick has one
    std::printf("heard %d %s 0x%x %d\n", action, ParamText(action, params).c_str(), static_cast<unsigned>(flags),
                static_cast<int>(GetMovieTime(h->movie, nullptr)));
}

// Runs a script's 'action CODE VALUE [RATE]': the record the action takes is built from the words (a
// time in the movie's scale, a time and a rate, an answer's room), and an action taking a record
// the words cannot give is refused by name. Prints the step; false for a refused one.
bool RunAction(ComponentInstance mc, Movie movie, long long a, long long b, std::istringstream& words,
               const std::string& script, int line) {
    // runControl lets through only codes within 16 bits, so the cast keeps the number that the
    // messages below print from a.
    const SInt16 code = static_cast<SInt16>(a);
    const ActionParam* param = ParamOf(code);
    const ParamKind kind = param ? param->kind : ParamKind::kValue;
    const VYTimeScale scale = GetMovieTimeScale(movie);
    TimeRecord time{};
    MCTimeAndRate timeAndRate{};
    // Room for an answer of whichever kind the action gives. The members share one address, so p
    // can point at the union itself, and ParamText reads it back as the type the table names for
    // the same code.
    union {
        Boolean boolean;
        SInt16 shortValue;
        SInt32 longValue;
        Fixed fixed;
        Rect rect;
        TimeRecord timeRecord;
        void* window;
    } answer{};
    void* p = nullptr;
    // Prints why the step is refused and gives false, so that a case can return it directly. It
    // reads param->name and may be used only for kinds that came from a table row; kValue, the
    // kind of an action without a row, never gets here.
    auto refuse = [&](const char* why) {
        std::fprintf(stderr, "vistrel control: %s: line %d: action %lld (%s) %s\n", script.c_str(), line, a,
                     param->name, why);
        return false;
    };
    switch (kind) {
    case ParamKind::kValue: p = reinterpret_cast<void*>(static_cast<intptr_t>(b)); break;
    case ParamKind::kNull:
        // With a value of 0 the parameter stays null, which is the one pointer a script can give.
        if (b != 0) return refuse("takes a pointer: a script gives only 0 (none)");
        break;
    case ParamKind::kTime:
        if (b < INT32_MIN || b > INT32_MAX) return refuse("takes a time of 32 bits");
        // Sign-extends the 32-bit value into the 64-bit time: 600 becomes high 0 and low 600,
        // while -5 becomes high -1 and low 0xFFFFFFFB. The range check above is what makes the
        // high half nothing but the sign.
        time.value = wide{static_cast<SInt32>(b < 0 ? -1 : 0), static_cast<UInt32>(b)};
        time.scale = scale;
        p = &time;
        break;
    case ParamKind::kTimeAndRate: {
        long long rate = 0;
        // A missing, unreadable or overflowing third word makes the read fail, and each of these
        // gives 0. The step 'action CODE 600 65536' thus carries time 600 and the normal forward
        // rate, and without the last word time 600 and rate 0.
        if (!(words >> rate)) rate = 0;  // 0: the movie's rate before the action
        if (b < INT32_MIN || b > INT32_MAX || rate < INT32_MIN || rate > INT32_MAX)
            return refuse("takes a time and a 16.16 rate of 32 bits each");
        timeAndRate.time = static_cast<TimeValue>(b);
        timeAndRate.rate = static_cast<Fixed>(rate);
        p = &timeAndRate;
        break;
    }
    case ParamKind::kOutBoolean:
    case ParamKind::kOutShort:
    case ParamKind::kOutLong:
    case ParamKind::kOutFixed:
    case ParamKind::kOutRect:
    case ParamKind::kOutTime:
    // The script still has to write a VALUE for these actions, since runControl reads two numbers,
    // but it is not used: the action gets the empty answer to fill.
    case ParamKind::kOutWindow: p = &answer; break;
    default: return refuse("takes a record a script cannot give");
    }
    // An error from the controller is part of the printed result and does not fail the step. Only
    // a refusal above returns false and ends the script.
    const VYStatus result = MCDoAction(mc, code, p);
    std::printf("action %lld %lld -> %d %d", a, b, result, static_cast<int>(GetMovieTime(movie, nullptr)));
    if (p == &answer) std::printf(" answer %s", ParamText(code, &answer).c_str());
    std::printf("\n");
    return true;
}

// Waits (at most 50 ms) until the host's callback thread has run what was queued before: the
// callbacks a step of the clock made due then have posted their work for the controller.
void SettleCallbacks() {
    // The task has to stay the first member, because the callback gets the task's address and
    // casts it back to the Marker around it. The flag is atomic since the callback thread sets it
    // while this thread polls it.
    struct Marker {
        TimeBaseSyncTask task{};
        std::atomic<bool> ran{false};
    } marker;
    marker.task.proc = [](TimeBaseSyncTask* t) { reinterpret_cast<Marker*>(t)->ran.store(true); };
    // When the marker cannot be queued there is nothing to wait for, so the call returns at once.
    if (QueueSyncTaskOnTimeBaseThread(&marker.task, nullptr) != kErrNone) return;
    for (int i = 0; i < 50 && !marker.ran.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The marker belongs to this stack frame, so a task that has not run in time is taken off the
    // queue before the frame ends.
    if (!marker.ran.load()) DequeueSyncTaskFromTimeBaseThread(&marker.task, nullptr);
}

// One sixtieth of a second in whole microseconds: 1000000 / 60 is 16666. The order matters: the
// clock moves, the time bases are told, the callbacks that became due get their chance to run, and
// only then does the controller get the idle time in which it takes up their work.
void Tick(ComponentInstance mc) {
    VYHandClockAdvance(1000000 / 60);
    VYTimeBaseClockMoved();
    SettleCallbacks();
    // The second wait covers work that was queued while the first marker was pending, as its own
    // marker goes in behind it.
    SettleCallbacks();
    MCIdle(mc);
}

// Gives the command's exit status 1 along with the message, so a caller can return the call
// itself. The error has to be fetched before any cleanup that might replace it.
int fail(const std::string& path, const char* what, VYStatus err) {
    std::fprintf(stderr, "vistrel control: %s: %s: %d (%s)\n", path.c_str(), what, err, StatusName(err));
    return 1;
}

// The movie in a window of its box's size, played at its preferred rate on the real clock. The
// controller draws the movie into the window's port at its idle time; each pass presents it.
int PlayInWindow(Movie movie) {
    Rect box{};
    GetMovieBox(movie, &box);
    const SInt16 h = static_cast<SInt16>(box.bottom - box.top), w = static_cast<SInt16>(box.right - box.left);
    // Moves the box to the port's origin and keeps its size: a box of 10, 20, 250, 340 (top, left,
    // bottom, right) becomes 0, 0, 240, 320.
    box = Rect{0, 0, h, w};
    SetMovieBox(movie, &box);
    // The bar under the movie, as wide as the movie (at least 160 pixels for a movie without one).
    const Rect bounds{60, 40, static_cast<SInt16>(60 + h + 16), static_cast<SInt16>(40 + (w > 0 ? w : 160))};
    // A Pascal string: the first byte is the length, 7 for the letters that follow, and has to
    // change with the title.
    static const unsigned char kTitle[] = "\x07Vistrel";
    WindowRef window = NewCWindow(nullptr, &bounds, kTitle, true, kNoGrowDocProc, kFirstWindowOfClass, true, 0);
    if (!window) return fail("window", "cannot make the window", kErrMemFull);
    // The movie gets the window's port before the controller is made for it, so both draw into the
    // same place.
    SetMovieGWorld(movie, GetWindowPort(window), nullptr);
    ComponentInstance mc = NewMovieController(movie, &box, 0);
    if (!mc) {
        DisposeWindow(window);
        return fail("window", "no movie controller", GetMoviesError());
    }
    // Both records are on the stack and are still referred to while the loop runs; the controller
    // is disposed before they go out of scope.
    Heard heard{movie};
    MCActionNotificationRecord record{0, Print, reinterpret_cast<RefConType>(&heard), kMCNotifyAfter};
    MCDoAction(mc, kMCActionAddActionNotification, &record);
    MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(static_cast<intptr_t>(1)));
    MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(static_cast<intptr_t>(1)));
    // An empty display name means no display. Nobody can then click the close box, so the loop
    // needs the end of the movie as its other way out.
    const bool headless = !*VYGetWindowDisplay();
    Rect content{};
    GetPortBounds(GetWindowPort(window), &content);
    for (;;) {
        EventRecord ev{};
        // The wait is one tick long, so the loop rests between passes yet returns often enough to
        // give the controller its idle time when no event comes.
        if (WaitNextEvent(kEveryEvent, &ev, 1, nullptr)) {
            WindowRef hit = nullptr;
            // A press on the close box ends the loop before the controller is offered the event.
            // FindWindow also has to name this window, so a press elsewhere goes on to the
            // controller.
            if (ev.what == kMouseDown && FindWindow(ev.where, &hit) == kInGoAway && hit == window) break;
            // The mouse and the keys go to the controller as a scripted event would; the rest to it quietly.
            if (ev.what >= kMouseDown && ev.what <= kAutoKey) {
                // The range from kMouseDown to kAutoKey covers mouse down, mouse up, key down, key
                // up and auto key, whose classic event codes run from 1 to 5.
                const SInt32 answer = MCIsPlayerEvent(mc, &ev);
                std::printf("event %u -> %d %d\n", ev.what, static_cast<int>(answer),
                            static_cast<int>(GetMovieTime(movie, nullptr)));
                // Flushed at once because the loop may run for as long as the window is open, and
                // output into a pipe or file would otherwise wait in the buffer.
                std::fflush(stdout);
            } else if (ev.what != kNullEvent) {
                MCIsPlayerEvent(mc, &ev);
            }
        }
        MCIdle(mc);
        // Marks the whole content as needing an update before BeginUpdate, which limits drawing to
        // the area so marked. The controller's drawing therefore has to come between BeginUpdate
        // and EndUpdate.
        InvalWindowRect(window, &content);
        BeginUpdate(window);
        MCDraw(mc, GetWindowPort(window));
        EndUpdate(window);
        PrintLaunchRequests();
        // Applies only without a display. A window that can be seen stays open after the movie
        // stops, so that the user can play it again or close it.
        if (headless && GetMovieRate(movie) == 0) break;
    }
    std::printf("time %d of %d\n", static_cast<int>(GetMovieTime(movie, nullptr)), static_cast<int>(GetMovieDuration(movie)));
    // The controller goes before the window it draws into. The movie is left to the caller, which
    // opened it.
    DisposeMovieController(mc);
    DisposeWindow(window);
    return 0;
}

// The movie's window for --png: the movie at the top-left, the bar under it.
struct PngWindow {
    // Owned by this struct and disposed in its destructor. In runControl that is at the return,
    // after the controller and the movie using its port are gone. It stays null when no window was
    // opened, and runControl tests it for that.
    WindowRef window = nullptr;
    // The folder for the PNGs, empty when the window was opened only because the script has event
    // steps.
    std::string dir;
    // The number of the last PNG name used. It is raised before use, so the first file is
    // step_0001.png, and a failed write uses up its number too.
    int written = 0;

    // Whether the window is visible. Write then reads the pixels back from the window system and
    // not from the port.
    bool shown = false;

    bool Open(Movie movie, const std::string& into, bool show) {
        dir = into;
        shown = show;
        Rect box{};
        GetMovieBox(movie, &box);
        const SInt16 h = static_cast<SInt16>(box.bottom - box.top), w = static_cast<SInt16>(box.right - box.left);
        box = Rect{0, 0, h, w};
        SetMovieBox(movie, &box);
        // A movie 320 wide and 240 high gives top 60, left 40, bottom 316 and right 360, the last
        // 16 rows being the bar's. The corner at 60, 40 has to match the origin runControl adds to
        // a script's points.
        const Rect bounds{60, 40, static_cast<SInt16>(60 + h + 16), static_cast<SInt16>(40 + (w > 0 ? w : 160))};
        static const unsigned char kTitle[] = "\x07Vistrel";
        // The window is made visible only if asked for, and without a close box, since the script
        // decides when the run ends.
        window = NewCWindow(nullptr, &bounds, kTitle, show, kNoGrowDocProc, kFirstWindowOfClass, false, 0);
        if (!window) return false;
        SetMovieGWorld(movie, GetWindowPort(window), nullptr);
        return true;
    }
    // Draws the movie and the bar and writes the port's pixels; false (with the reason printed) on failure.
    bool Write(ComponentInstance mc) {
        CGrafPtr port = GetWindowPort(window);
        MCIdle(mc);  // the bar takes the step's state (the hand clock does not move)
        MCDraw(mc, port);
        PixMapHandle pm = GetPortPixMap(port);
        // The PNG writer below is given 32-bit ARGB rows, so a port in another format is refused
        // before a file name is used up.
        if (!pm || (*pm)->pixelFormat != k32ARGBPixelFormat) {
            std::fprintf(stderr, "vistrel control: %s: the window's port is not 32-bit ARGB\n", dir.c_str());
            return false;
        }
        Rect b = (*pm)->bounds;
        char name[32];
        std::snprintf(name, sizeof name, "/step_%04d.png", ++written);
        std::string why;
        GWorldPtr back = nullptr;
        if (shown) {
            // The window shows what its port holds; the PNG is what the window system shows.
            Rect content{};
            GetPortBounds(port, &content);
            InvalWindowRect(window, &content);
            // Nothing is drawn between the two calls: the port already holds the picture, and the
            // empty update only has the window present it.
            BeginUpdate(window);
            EndUpdate(window);
            // Moves the rectangle to the origin for the offscreen copy. Width and height stay the
            // same, so the sizes taken from it for the PNG hold for either source.
            OffsetRect(&b, static_cast<SInt16>(-b.left), static_cast<SInt16>(-b.top));
            if (VYNewGWorld(&back, k32ARGBPixelFormat, &b, nullptr, nullptr, 0) != kErrNone || !back) {
                std::fprintf(stderr, "vistrel control: %s%s: no memory for the window's pixels\n", dir.c_str(), name);
                return false;
            }
            // From here pm is the offscreen copy's, so the writing code below serves both the port
            // and the read-back.
            pm = GetGWorldPixMap(back);
            if (VYStatus err = VYCopyWindowShownPixels(window, pm)) {
                std::fprintf(stderr, "vistrel control: %s%s: cannot read the window back (%d)\n", dir.c_str(), name, err);
                DisposeGWorld(back);
                return false;
            }
        }
        // The top two bits of a pixel map's rowBytes are flags and are masked off: 0x8500 & 0x3FFF
        // is 0x0500, the 1280 bytes of a row of 320 four-byte pixels.
        const VYStatus err = VistrelWriteArgbPng(reinterpret_cast<const UInt8*>((*pm)->baseAddr), b.right - b.left,
                                                 b.bottom - b.top, (*pm)->rowBytes & 0x3FFF, dir + name, &why);
        // Freed only after the write, which reads its pixels, and before the error test, so that
        // both ways out release it.
        if (back) DisposeGWorld(back);
        if (err) {
            std::fprintf(stderr, "vistrel control: %s%s: %s (%d)\n", dir.c_str(), name, why.c_str(), err);
            return false;
        }
        return true;
    }
    ~PngWindow() {
        if (window) DisposeWindow(window);
    }
};


// ---- Events of a script ----

bool ParseModifiers(std::istringstream& words, UInt32* mods, std::string* rest) {
    // Adds the bit of each modifier word to *mods and stops at the first other word, which is
    // consumed and handed back in *rest. For "cmd shift code 5" the bits are 0x100 | 0x200 =
    // 0x300, rest is "code", and 5 is still in the stream for the caller. The result is true in
    // either case, so callers judge by rest.
    std::string w;
    while (words >> w) {
        if (w == "cmd") *mods |= 0x100;
        else if (w == "shift") *mods |= 0x200;
        else if (w == "option") *mods |= 0x800;
        else if (w == "control") *mods |= 0x1000;
        else {
            *rest = w;
            return true;
        }
    }
    return true;
}

// A key's character: one character, 0xNN, or a name.
bool ParseKey(const std::string& word, UInt32* character) {
    // Names are tried before single characters. The arrows carry the control codes 0x1C to 0x1F,
    // as in classic key events.
    static const struct {
        const char* name;
        UInt32 code;
    } kNames[] = {{"return", 0x0D}, {"enter", 0x03}, {"escape", 0x1B}, {"tab", 0x09}, {"backspace", 0x08},
                  {"left", 0x1C},   {"right", 0x1D}, {"up", 0x1E},     {"down", 0x1F}, {"space", 0x20}};
    for (const auto& n : kNames)
        if (word == n.name) {
            *character = n.code;
            return true;
        }
    // A single character stands for itself, so '5' is 0x35 and not the number 5. The cast to an
    // unsigned byte below keeps a byte above 0x7F from being sign-extended.
    if (word.size() == 1) {
        *character = static_cast<UInt8>(word[0]);
        return true;
    }
    if (word.size() == 4 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(word.c_str() + 2, &end, 16);
        // Characters left over after the hex digits refuse the word: "0x1B" gives 27, while "0x1G"
        // stops at the G.
        if (*end) return false;
        *character = static_cast<UInt32>(v);
        return true;
    }
    return false;
}

// "key C [MODS] [code N]": the event's message and modifiers.
bool ParseKeyStep(std::istringstream& words, UInt32* message, UInt32* mods) {
    // Packs the message as classic key events do, with the character in the low byte and the key
    // code in the next. The step 'key 0x41 cmd code 5' gives message 0x541 and modifiers 0x100;
    // without the code part the message is just 0x41.
    std::string c;
    UInt32 character = 0;
    if (!(words >> c) || !ParseKey(c, &character)) return false;
    std::string rest;
    ParseModifiers(words, mods, &rest);
    UInt32 code = 0;
    if (!rest.empty()) {
        long long n = -1;
        // After the modifiers only "code" and a number from 0 to 255 may follow. The limit keeps
        // the code within its byte of the message.
        if (rest != "code" || !(words >> n) || n < 0 || n > 255) return false;
        code = static_cast<UInt32>(n);
    }
    *message = character | (code << 8);
    return true;
}

// runControl's first pass over the script uses this list to decide whether a window is needed, so
// a new event step has to be named here as well as in its branch. The words 'drag', 'hold', 'poll'
// and 'up' are absent because the 'down' step reads them itself.
bool IsEventStep(const std::string& step) {
    for (const char* s : {"down", "key", "autokey", "keyup", "update", "activate", "event"})
        if (step == s) return true;
    return false;
}

// Hands one event to the controller and prints its answer.
void Deliver(ComponentInstance mc, Movie movie, UInt16 what, uintptr_t message, Point where, UInt32 mods) {
    // The point has to be in global coordinates, which callers get by adding the window's origin.
    // The modifiers are cut to the record's 16 bits, and the time printed is the movie's after the
    // controller handled the event.
    EventRecord e{};
    e.what = what;
    e.message = message;
    e.when = TickCount();
    e.where = where;
    e.modifiers = static_cast<uint16_t>(mods);
    const SInt32 answer = MCIsPlayerEvent(mc, &e);
    std::printf("event %u -> %d %d\n", what, static_cast<int>(answer), static_cast<int>(GetMovieTime(movie, nullptr)));
}

// ---- Edit steps ----

bool IsEditStep(const std::string& step) {
    // Serves twice: the first pass over the script enables editing if one of these words occurs,
    // and the main loop sends them to RunEditStep. Even a script with nothing but 'select' or
    // 'time' therefore runs with editing on.
    for (const char* s : {"select", "time", "cut", "copy", "paste", "clear", "undo", "add", "trim", "menu"})
        if (step == s) return true;
    return false;
}

// The selection, time and duration are read back from the movie after the step, so the line shows
// what came of it even if the status is an error.
void PrintEdit(const std::string& step, VYStatus status, Movie movie) {
    TimeValue start = 0, duration = 0;
    GetMovieSelection(movie, &start, &duration);
    std::printf("edit %s -> %d %d %d %d %d\n", step.c_str(), static_cast<int>(status), static_cast<int>(start),
                static_cast<int>(duration), static_cast<int>(GetMovieTime(movie, nullptr)),
                static_cast<int>(GetMovieDuration(movie)));
}

// A cut or copy: the movie made replaces the kept one; none gives the instance error.
VYStatus KeepClip(ComponentInstance mc, Movie made, Movie* clip) {
    // *clip owns its movie: a new cut or copy disposes the old one, and runControl disposes the
    // last. When no movie was made, the old clip stays and can still be pasted.
    if (!made) return GetComponentInstanceError(mc);
    DisposeMovie(*clip);
    *clip = made;
    return kErrNone;
}

// False means only that the step's words are wrong, which ends the script. An error from the
// controller goes into the printed 'edit' line, and the script carries on.
bool RunEditStep(ComponentInstance mc, Movie movie, const std::string& step, std::istringstream& words, Movie* clip) {
    long long a = 0, b = 0;
    VYStatus status = kErrNone;
    std::string shown = step;
    if (step == "select") {
        if (!(words >> a >> b) || a < INT32_MIN || a > INT32_MAX || b < INT32_MIN || b > INT32_MAX) return false;
        const VYTimeScale scale = GetMovieTimeScale(movie);
        // Both records use the movie's own scale, so the script's numbers go in unconverted: in a
        // scale of 600, 'select 600 1200' starts at one second and lasts two.
        TimeRecord s{Int64ToWide(a), scale, nullptr}, d{Int64ToWide(b), scale, nullptr};
        status = MCDoAction(mc, kMCActionSetSelectionBegin, &s);
        // The duration is set only once the start has been accepted, and the status printed is the
        // first error of the two.
        if (!status) status = MCDoAction(mc, kMCActionSetSelectionDuration, &d);
    } else if (step == "time") {
        if (!(words >> a) || a < 0 || a > INT32_MAX) return false;
        TimeRecord t{Int64ToWide(a), GetMovieTimeScale(movie), nullptr};
        status = MCDoAction(mc, kMCActionGoToTime, &t);
    } else if (step == "cut" || step == "copy") {
        Movie made = nullptr;
        // Cleared first, so that an error KeepClip reads for a missing movie comes from this step
        // and not from an earlier one.
        SetComponentInstanceError(mc, kErrNone);
        status = step == "cut" ? MCCut(mc, &made) : MCCopy(mc, &made);
        if (!status) status = KeepClip(mc, made, clip);
    } else if (step == "paste") {
        status = MCPaste(mc, *clip);
    } else if (step == "clear") {
        status = MCClear(mc);
    } else if (step == "undo") {
        status = MCUndo(mc);
    } else if (step == "add") {
        std::string how;
        // With 'add' alone the read fails and leaves the word empty, which means unscaled. Any
        // word other than "scaled" is refused on the next line.
        const bool scaled = (words >> how) && how == "scaled";
        if (!how.empty() && !scaled) return false;
        status = MCAddMovieSegment(mc, *clip, scaled);
    } else if (step == "trim") {
        status = MCTrimMovieSegment(mc);
    } else if (step == "menu") {
        UInt32 mods = 0;
        std::string rest;
        // Item 2 is the menu's separating line, so it cannot be chosen.
        if (!(words >> a) || a < 1 || a > 6 || a == 2) return false;
        ParseModifiers(words, &mods, &rest);
        if (!rest.empty()) return false;
        // The literal is split because E and d are hex digits: written in one piece, the escape
        // would take them in as part of the length byte.
        VYMenuHandle menu = NewMenu(1, reinterpret_cast<ConstStringPtr>("\x04" "Edit"));
        AppendMenu(menu, reinterpret_cast<ConstStringPtr>("\x1a" "Undo;-;Cut;Copy;Paste;Clear"));
        status = MCSetUpEditMenu(mc, static_cast<SInt32>(mods), menu);
        Str255 text{};
        // Read after MCSetUpEditMenu, so the printed text and the enabled state are the ones the
        // controller gave the item. Both are copied out before the menu is disposed.
        GetMenuItemText(menu, static_cast<SInt16>(a), text);
        const bool enabled = IsMenuItemEnabled(menu, static_cast<SInt16>(a));
        DisposeMenu(menu);
        std::printf("menu %lld \"%.*s\"%s\n", a, text[0], reinterpret_cast<const char*>(text + 1),
                    enabled ? "" : " disabled");
        // A disabled item is reported but not carried out, as a user could not choose it either.
        // The 'edit' line still follows, with the status of the menu's setup.
        if (!status && enabled) {
            Movie made = nullptr;
            switch (a) {
                case 1: status = MCUndo(mc); break;
                case 3: status = MCCut(mc, &made); break;
                case 4: status = MCCopy(mc, &made); break;
                case 5: status = MCPaste(mc, *clip); break;
                case 6: status = MCClear(mc); break;
            }
            // Only cut and copy produce a movie to keep, so for the other items the clip stays as
            // it was.
            if (!status && (a == 3 || a == 4)) status = KeepClip(mc, made, clip);
        }
        shown = "menu " + std::to_string(a);
    }
    PrintEdit(shown, status, movie);
    return true;
}

// The movie written anew into OUT with its media data (a movie over data elsewhere: kept where it is).
bool SaveMovie(Movie movie, const std::string& out) {
    Handle ref = nullptr;
    VYStatus err = VYNewFileURLDataRef(out.c_str(), &ref);
    Movie flat = nullptr;
    if (!err) {
        flat = FlattenMovieDataToDataRef(movie, kFlattenForceMovieResourceBeforeMovieData, ref, FourCC("url "), 0, -1,
                                         static_cast<SInt32>(kCreateMovieStorageDeleteCurrent |
                                                             kCreateMovieStorageNoResourceFork));
        // A null movie is the sign of failure here, and the reason has to be asked for separately.
        if (!flat) err = GetMoviesError();
    }
    DisposeHandle(ref);
    // Where flattening reports that it is not implemented, the movie alone is written and goes on
    // referring to its media data. Any other error is kept and reported.
    if (err == kErrUnimplemented) err = VYPutMovieIntoFile(movie, out.c_str());
    // The flattened movie is a second movie made by the call above and is released here; the one
    // passed in stays the caller's.
    DisposeMovie(flat);
    if (err) {
        std::fprintf(stderr, "vistrel control: %s: the movie cannot be written: %s\n", out.c_str(), StatusText(err).c_str());
        return false;
    }
    return true;
}

// Sets up in a fixed order: script read, host started, traces installed, movie opened, window made
// if needed, movie put on the hand clock, controller made. Then it plays or runs the steps, saves,
// and tears down in reverse. Returns 0 for success and 1 for a failure; an output that names the
// input gives 2.
int runControl(ToolArgs& args) {
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    const std::string path = args.Operands()[0];
    std::string script;
    if (args.Has("script")) {
        std::ifstream in(args.Value("script"));
        if (!in) {
            std::fprintf(stderr, "vistrel control: %s: cannot read the script: %s\n", args.Value("script").c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::stringstream all;
        all << in.rdbuf();
        script = all.str();
    }
    if (VYStatus err = VistrelInitialize()) return fail(path, "cannot start the host", err);
    if (args.Has("wired")) {
        // Installed before the movie is opened, so that data sources used during the opening can
        // be traced as well.
        VistrelSetWiredOperandTrace(true);
        VYSetWiredActionTrace(PrintWired);
        VYSetDataSourceTrace(PrintDataSource);
    }
    Movie movie = ToolOpenMovie("control", path);
    if (!movie) return 1;
    // Real-time play is a path of its own: it returns before the hand clock is touched, and so
    // cannot be combined with the steps of a script.
    if (args.Has("window") && !args.Has("png")) {
        if (args.Has("script")) {
            DisposeMovie(movie);
            return ToolUsageError(kSyntax, "--window plays in real time: no --script with it");
        }
        const int status = PlayInWindow(movie);
        DisposeMovie(movie);
        return status;
    }
    PngWindow pngs;
    bool events = false, edits = false;
    Movie clip = nullptr;  // the last cut or copy, for 'paste'
    {
        // A first pass over the script only to learn which kinds of steps it has, because the
        // window has to exist before the controller is made, and editing is switched on before the
        // first step runs. Blank and comment lines yield no word and are passed over.
        std::istringstream lines(script);
        std::string line, step;
        while (std::getline(lines, line))
            if (std::istringstream(line.substr(0, line.find('#'))) >> step) {
                if (IsEventStep(step)) events = true;
                if (IsEditStep(step)) edits = true;
            }
    }
    // Checked before anything is played, since saving replaces the file at OUT and the movie may
    // still need its media data from the input.
    if (args.Has("save") && ToolSameFile(path, args.Value("save"))) {
        std::fprintf(stderr, "vistrel control: %s: the output would replace the input\n", args.Value("save").c_str());
        DisposeMovie(movie);
        return 2;
    }
    if (args.Has("png") || events) {
        if (args.Has("png") && !ToolFolderIsThere("control", args.Value("png"))) {
            DisposeMovie(movie);
            return 1;
        }
        // The window is visible with --window or when it is there only for event steps. With --png
        // alone it stays hidden and its port is written directly.
        if (!pngs.Open(movie, args.Has("png") ? args.Value("png") : std::string(), args.Has("window") || !args.Has("png"))) {
            DisposeMovie(movie);
            return fail("window", "cannot make the window", kErrMemFull);
        }
    }
    // The clock is set to 0 before the movie is put on it. After that only Tick moves it, so a run
    // does not depend on how fast the machine is.
    VYHandClockSetMicros(0);
    if (VYStatus err = VYSetMovieHandClock(movie)) {
        DisposeMovie(movie);
        return fail(path, "cannot put the movie on the hand clock", err);
    }
    // Read after Open, which may have moved the box to the window's corner. With a window the
    // controller is made for this box; without one it is created invisible.
    Rect shown{};
    GetMovieBox(movie, &shown);
    ComponentInstance mc = pngs.window ? NewMovieController(movie, &shown, 0)
                                       : NewMovieController(movie, nullptr, kMCCreateNotVisible);
    if (!mc) {
        // Fetched before the movie is disposed, as that call could replace the error.
        const VYStatus err = GetMoviesError();
        DisposeMovie(movie);
        return fail(path, "no movie controller", err);
    }
    Heard heard{movie};
    MCActionNotificationRecord record{0, Print, reinterpret_cast<RefConType>(&heard), kMCNotifyAfter};
    MCDoAction(mc, kMCActionAddActionNotification, &record);

    int status = 0;
    // An empty script file counts as no script, so the movie plays. A file holding only comments
    // is not empty: it runs no step and plays nothing.
    if (script.empty()) {
        MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(static_cast<intptr_t>(1)));
        // A play lasts the movie's duration in ticks, with a second to spare.
        const SInt64 scale = GetMovieTimeScale(movie) > 0 ? GetMovieTimeScale(movie) : 600;
        const SInt64 ticks = GetMovieDuration(movie) * 60 / scale + 60;
        // Normally the rate falling to 0 ends the loop. The tick count is the limit for a movie
        // that does not stop by itself, such as a looping one.
        for (SInt64 i = 0; i < ticks && GetMovieRate(movie) != 0; ++i)
            Tick(mc);
        if (pngs.window && args.Has("png") && !pngs.Write(mc)) status = 1;
    } else {
        if (pngs.window) SelectWindow(pngs.window);
        // The corner of the window that PngWindow::Open makes, vertical first. A script's point X
        // 10, Y 20 becomes vertical 80 and horizontal 50. Without a window, points pass unchanged.
        const Point origin = pngs.window ? Point{60, 40} : Point{0, 0};
        auto global = [&](long long x, long long y) {
            return Point{static_cast<SInt16>(y + origin.v), static_cast<SInt16>(x + origin.h)};
        };
        std::istringstream lines(script);
        std::string line;
        int number = 0;
        if (edits) MCEnableEditing(mc, true);
        while (std::getline(lines, line)) {
            ++number;
            // The rest of the line is dropped before the words are read, so '#' cannot be given as
            // a key character; 0x23 can.
            if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            std::istringstream words(line);
            std::string step;
            // Skips blank lines before the launch requests and the PNG at the loop's end, so they
            // use up no step number.
            if (!(words >> step)) continue;
            long long a = 0, b = 0;
            // The numbers are checked as part of the condition here and in the branches like it. A
            // known word with a missing or out-of-range number therefore matches no branch and is
            // reported as an unknown step.
            if (step == "action" && (words >> a >> b) && a >= INT16_MIN && a <= INT16_MAX) {
                if (!RunAction(mc, movie, a, b, words, args.Value("script"), number)) {
                    status = 1;
                    break;
                }
            } else if (step == "ticks" && (words >> a) && a >= 0 && a <= 1000000) {
                for (long long i = 0; i < a; ++i)
                    Tick(mc);
            } else if (step == "idle" && (words >> a) && a >= 0 && a <= 1000000) {
                for (long long i = 0; i < a; ++i)
                    MCIdle(mc);
            } else if (step == "down" && (words >> a >> b) && a >= -32768 && a < 32768 && b >= -32768 && b < 32768) {
                UInt32 mods = 0;
                std::string rest;
                ParseModifiers(words, &mods, &rest);
                // The lines up to the release are what the tracking reads, a sample a pass.
                std::string poll = line + "\n";
                bool released = false;
                // Reads on from the same stream and keeps the line count going, so the outer loop
                // resumes after the 'up' line. A script that ends first stops the reading too, and
                // the parser below gets what there is.
                while (!released && std::getline(lines, line)) {
                    ++number;
                    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
                    std::string first;
                    std::istringstream(line) >> first;
                    poll += line + "\n";
                    released = first == "up";
                }
                std::vector<VYPollSample> samples;
                std::string why;
                if (VYParsePollScript(poll, &samples, &why) != kErrNone) {
                    std::fprintf(stderr, "vistrel control: %s: %s\n", args.Value("script").c_str(), why.c_str());
                    status = 1;
                    break;
                }
                // The samples are in window coordinates like the press itself and need the same
                // shift. The helper takes the horizontal value first.
                for (VYPollSample& sample : samples) sample.where = global(sample.where.h, sample.where.v);
                // The samples are in place before the press is delivered, because the controller
                // tracks the mouse inside that one call. The vector stays in scope until
                // VYEndPollMode.
                VYSetPollSamples(samples.data(), samples.size());
                Deliver(mc, movie, kMouseDown, 0, global(a, b), mods);
                VYEndPollMode();
            } else if ((step == "key" || step == "autokey" || step == "keyup")) {
                UInt32 message = 0, mods = 0;
                if (!ParseKeyStep(words, &message, &mods)) {
                    std::fprintf(stderr, "vistrel control: %s: line %d: bad key \"%s\"\n", args.Value("script").c_str(),
                                 number, line.c_str());
                    status = 1;
                    break;
                }
                Deliver(mc, movie, step == "key" ? kKeyDown : step == "autokey" ? kAutoKey : kKeyUp, message,
                        global(0, 0), mods);
            } else if (step == "update" || step == "activate") {
                // Update and activate events carry their window in the message. The 1 among the
                // modifiers is the classic flag that tells activation from deactivation.
                CGrafPtr port = pngs.window ? GetWindowPort(pngs.window) : nullptr;
                Deliver(mc, movie, step == "update" ? kUpdateEvt : kActivateEvt, reinterpret_cast<uintptr_t>(port),
                        global(0, 0), step == "activate" ? 1 : 0);
            } else if (step == "event" && (words >> a >> b) && a >= 0 && a <= 15 && b >= 0 && b <= 0xFFFFFFFFll) {
                // The code is held to 0 to 15 and the message to 32 bits. The message is a plain
                // number from the script, and the point is the window's corner.
                Deliver(mc, movie, static_cast<UInt16>(a), static_cast<uintptr_t>(b), global(0, 0), 0);
            } else if (IsEditStep(step)) {
                if (!RunEditStep(mc, movie, step, words, &clip)) {
                    std::fprintf(stderr, "vistrel control: %s: line %d: bad edit \"%s\"\n", args.Value("script").c_str(),
                                 number, line.c_str());
                    status = 1;
                    break;
                }
            } else {
                std::fprintf(stderr, "vistrel control: %s: line %d: unknown step \"%s\"\n", args.Value("script").c_str(),
                             number, line.c_str());
                status = 1;
                break;
            }
            PrintLaunchRequests();
            // One PNG for each step carried out; a press with its drags and release counts as one.
            // A failed write stops the script, as the steps after it would have no picture.
            if (pngs.window && args.Has("png") && !pngs.Write(mc)) {
                status = 1;
                break;
            }
        }
    }
    // Needed for a run without a script and for a script stopped by an error, where requests have
    // not been printed yet.
    PrintLaunchRequests();
    std::printf("time %d of %d\n", static_cast<int>(GetMovieTime(movie, nullptr)), static_cast<int>(GetMovieDuration(movie)));
    // Skipped after a failure, so a script that stopped halfway does not leave a half-edited movie
    // in OUT.
    if (status == 0 && args.Has("save") && !SaveMovie(movie, args.Value("save"))) status = 1;
    DisposeMovie(clip);
    // The controller is released before the movie it is attached to. The clip is a movie of its
    // own, owned here since KeepClip stored it.
    DisposeMovieController(mc);
    DisposeMovie(movie);
    return status;
}

// Built during static initialization. kSyntax is defined earlier in the same source, so it is
// already constructed when its address is passed here.
const ToolCommandRegistrar kRegistrar{{&kSyntax, runControl}};

}  // namespace
