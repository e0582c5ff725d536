// vistrel present: a movie presented full screen on a headless screen through its own controller,
// the run loop turned in real time or, with --png, stepped frame by frame writing the composed
// screen; the presentation's property announcements printed as they come.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkrunloop.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/window_groups.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/component.h"
#include "host/interfaces/fullscreen_glue.h"
#include "host/interfaces/fullscreen_types.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"

namespace {


// The option names here are the strings runPresent looks up with Has, Integer, Real and Value, so
// renaming one means changing both places. The defaults named in the help text are likewise set
// again by hand in runPresent. An option with a null value name is a bare flag.
const ToolSyntax kSyntax{
    "present",
    {"FILE [--mode 0-4] [--screen WxH] [--colour R,G,B] [--volume V] [--slide-show] [--script F] "
     "[--seconds S] [--png DIR]"},
    "present a movie full screen on a headless screen and print the presentation's announcements",
    {{"mode", "M", "scaling: 0 natural size, 1 double, 2 half, 3 fit to the screen (default), 4 the movie's box"},
     {"screen", "WxH", "the headless screen's size (default 1024x768)"},
     {"colour", "R,G,B", "the background colour, 0-255 each (default black)"},
     {"volume", "V", "the movie's volume while presented (-256 to 256)"},
     {"slide-show", nullptr, "slide-show mode: the movie stays stopped and each click steps a frame"},
     {"script", "F", "feed the presentation the events of script file F, one step a line"},
     {"seconds", "S", "run at most S seconds of the presentation (default: the movie's duration and one)"},
     {"png", "DIR", "step the run loop a tenth of a second at a time and write the screen after each step "
                    "as DIR/screen-NNNN.png"}},
    "The presentation runs on the host's headless screen (its pixels are a world this command writes with "
    "--png); it reaches a display only through the host's X11 backend (the global --display NAME). It ends "
    "when the movie plays to its end without looping, when a script step ends it, or after --seconds. "
    "Script steps (as the dialog scripts write them): key C [cmd] (C one character or escape), move X Y, "
    "down X Y, up X Y, wheel AXIS DELTA, wait S (S seconds pass); X and Y are global points. Each "
    "announcement prints a line: the property's four characters and its value."};

// Shared between runPresent, which opens and closes the component, and RunStep, which asks it for
// the window. RunStep may only be called while it is open.
ComponentInstance gPresenter = nullptr;

// The listener is told which property changed but not its new value, so it reads the value back
// from the component. The size passed must match the property's own width, hence one branch per
// width. A read that fails leaves the zero and prints 0.
void Announced(ComponentInstance ci, ComponentPropertyClass propClass, ComponentPropertyID id, void*) {
    long long value = 0;
    if (id == kVYPresentationState) {
        UInt32 v = 0;
        VYGetComponentProperty(ci, propClass, id, sizeof v, &v, nullptr);
        value = v;
    } else if (id == kVYPresentationVolume || id == kVYPresentationMode) {
        // Signed on purpose: a volume of -256 widens to -256 and prints as such.
        SInt16 v = 0;
        VYGetComponentProperty(ci, propClass, id, sizeof v, &v, nullptr);
        value = v;
    } else if (id == kVYPresentationMute || id == kVYPresentationPaused) {
        UInt8 v = 0;
        VYGetComponentProperty(ci, propClass, id, sizeof v, &v, nullptr);
        value = v;
    } else {
        // What is left of the listened properties is the window and the controller. They print as
        // 1 when set and 0 when null, since an address would differ from run to run.
        void* p = nullptr;
        VYGetComponentProperty(ci, propClass, id, sizeof p, &p, nullptr);
        value = p != nullptr;
    }
    std::printf("%s %lld\n", FourCCString(id).c_str(), value);
}

// One script line: its first word and the arguments after it. RunStep indexes the arguments
// without checking, relying on ParseScript having counted them.
struct Step {
    std::string what;
    std::vector<std::string> words;
};

// Stops at the first bad line with the reason in why; the steps read before it stay in the vector,
// so the result is only usable when this returns true.
bool ParseScript(const std::string& path, std::vector<Step>* steps, std::string* why) {
    std::ifstream in(path);
    if (!in) {
        *why = "cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in an error is the line's place in the
        // file.
        ++number;
        // Everything from the first # goes, wherever it stands, so "key #" is left without its
        // argument and is refused.
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        Step s;
        if (!(words >> s.what)) continue;
        for (std::string w; words >> w;) s.words.push_back(w);
        // The least number of arguments for each step, with 99 marking a word that is no step.
        // Extra words pass, which is how "key q cmd" gets its optional third word.
        const size_t need = s.what == "key" ? 1 : s.what == "wait" ? 1 : (s.what == "move" || s.what == "down" ||
                                                                         s.what == "up" || s.what == "wheel") ? 2 : 99;
        if (need == 99 || s.words.size() < need) {
            *why = "line " + std::to_string(number) + ": not a step: " + line;
            return false;
        }
        steps->push_back(s);
    }
    return true;
}

// params and types run in parallel: types[i] names the type of params[i], so types must be at
// least as long. The event is made, sent to the window's target and released here, so the caller
// owns nothing afterwards.
void Send(WindowRef window, OSType cls, UInt32 kind, Point where, const std::vector<std::pair<OSType, std::vector<UInt8>>>& params,
          const std::vector<OSType>& types) {
    EventRecord record{kNullEvent, 0, 0, where, 0};
    EventRef e = VYCreateEventRefWithClassAndRecord(cls, kind, record);
    for (size_t i = 0; i < params.size(); ++i)
        SetEventParameter(e, params[i].first, types[i], static_cast<UInt32>(params[i].second.size()),
                          params[i].second.data());
    SendEventToEventTarget(e, GetWindowEventTarget(window));
    ReleaseEvent(e);
}

// The raw bytes of v in the machine's own order. The size of T becomes the parameter's size, so
// the caller must pick a T that fits the type it names: RunStep widens the wheel delta to SInt32
// to go with kVYTypeLong.
template <typename T>
std::vector<UInt8> Bytes(T v) {
    std::vector<UInt8> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Runs one step; answers the seconds it lets pass.
double RunStep(const Step& s) {
    // Asked for again at each step, because an earlier step may have ended the presentation and
    // its window.
    WindowRef window = nullptr;
    VYGetComponentProperty(gPresenter, kVYPresentationPropertyClass, kVYPresentationWindow, sizeof window, &window, nullptr);
    // Handled before the window check, so time passes even with no window. Text that is not a
    // number gives 0, which the run loop in runPresent takes as no wait at all.
    if (s.what == "wait") return std::atof(s.words[0].c_str());
    if (!window) return 0;
    if (s.what == "key") {
        // Only the word's first character is sent, apart from "escape", which becomes code 27.
        char c = s.words[0] == "escape" ? 27 : s.words[0][0];
        const UInt32 mods = s.words.size() > 1 && s.words[1] == "cmd" ? kVYCommandKeyModifier : 0;
        Send(window, kVYEventClassKeyboard, kVYRawKeyDown, Point{},
             {{kVYParamCharCode, Bytes(c)}, {kVYParamModifiers, Bytes(mods)}}, {kVYTypeText, kVYTypeLong});
        return 0;
    }
    const SInt16 a = static_cast<SInt16>(std::atoi(s.words[0].c_str()));
    const SInt16 b = static_cast<SInt16>(std::atoi(s.words[1].c_str()));
    if (s.what == "wheel") {
        Send(window, kVYEventClassMouse, kVYMouseWheel, Point{},
             {{kVYParamWheelAxis, Bytes(a)}, {kVYParamWheelDelta, Bytes(static_cast<SInt32>(b))}}, {kVYTypeShort, kVYTypeLong});
        return 0;
    }
    // The script gives X first but Point holds the vertical first: "down 100 40" makes a 100 and b
    // 40, so the point is v 40, h 100.
    const Point where{b, a};  // v, h
    // The host's pointer is moved before the event goes out, so a handler that asks for the mouse
    // position finds the same point as in the event.
    VYMoveMouse(where);
    const UInt32 kind = s.what == "down" ? kVYMouseDown : s.what == "up" ? kVYMouseUp : kVYMouseMoved;
    Send(window, kVYEventClassMouse, kind, where, {}, {});
    return 0;
}

// Returns the exit status 1, so a caller can report and leave in one statement.
int Fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "vistrel present: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

// All arguments and the script are checked before the host is started, so a usage mistake leaves
// nothing to undo. From the movie on, things are released in the reverse order of their making.
int runPresent(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "one movie file is needed");
    const std::string path = args.Operands()[0];
    // The zeros for volume and seconds stand for "not given": volume is applied only if the option
    // is present, and seconds of 0 selects the limit worked out from the movie.
    long long mode = 3, volume = 0;
    double seconds = 0;
    if (!args.Integer("mode", 0, 4, 3, &mode) || !args.Integer("volume", -256, 256, 0, &volume) ||
        !args.Real("seconds", 0, 86400, 0, &seconds))
        return ToolUsageError(kSyntax, args.Error());
    int sw = 1024, sh = 768;
    // The upper bound keeps both sides within the SInt16 fields of the Rects built from them
    // below.
    if (args.Has("screen") && (std::sscanf(args.Value("screen").c_str(), "%dx%d", &sw, &sh) != 2 || sw < 16 || sh < 16 ||
                               sw > 8192 || sh > 8192))
        return ToolUsageError(kSyntax, "--screen wants WxH, 16 to 8192 each");
    RGBColor colour{0, 0, 0};
    if (args.Has("colour")) {
        int r = 0, g = 0, b = 0;
        if (std::sscanf(args.Value("colour").c_str(), "%d,%d,%d", &r, &g, &b) != 3 || r < 0 || g < 0 || b < 0 || r > 255 ||
            g > 255 || b > 255)
            return ToolUsageError(kSyntax, "--colour wants R,G,B, 0 to 255 each");
        // Multiplying by 257 spreads 0-255 over the full 16 bits: 255 becomes 65535, 128 becomes
        // 32896 and 0 stays 0.
        colour = RGBColor{static_cast<UInt16>(r * 257), static_cast<UInt16>(g * 257), static_cast<UInt16>(b * 257)};
    }
    std::vector<Step> steps;
    if (args.Has("script")) {
        std::string why;
        if (!ParseScript(args.Value("script"), &steps, &why)) return Fail(args.Value("script"), why);
    }
    const std::string pngDir = args.Value("png");
    if (!pngDir.empty() && !ToolFolderIsThere("present", pngDir)) return 1;
    if (VYStatus err = VistrelInitialize(); err != kErrNone) return Fail("initialise", StatusText(err));
    // The headless screen is set up only when no display is named. Rect takes top, left, bottom,
    // right, so the height comes before the width.
    if (VYGetWindowDisplay()[0] == 0) {
        const VYScreenSpec screen{Rect{0, 0, static_cast<SInt16>(sh), static_cast<SInt16>(sw)}, 32};
        if (VYStatus err = VYSetScreens(&screen, 1); err != kErrNone) return Fail("screen", StatusText(err));
    }
    Movie movie = ToolOpenMovie("present", path);
    if (!movie) return 1;
    const bool stepped = !pngDir.empty();
    // With --png time moves only as the loop below moves it. Both clocks are set to start at zero
    // before the controller is made, so every run steps through the same moments.
    if (stepped) {
        VYRunLoopUseSteppedClock(true, 0);
        VYHandClockSetMicros(0);
        VYSetMovieHandClock(movie);
    }
    ComponentInstance mc = NewMovieController(movie, nullptr, kMCCreateNotVisible);
    if (!mc) {
        DisposeMovie(movie);
        return Fail(path, "no controller");
    }
    gPresenter = OpenDefaultComponent(kVYFullScreenComponentType, kVYFullScreenComponentSubType);
    int status = 0;
    if (!gPresenter) {
        status = Fail("present", "the full-screen component cannot be opened");
    } else {
        // Listening starts before any property is set, so announcements caused by the settings and
        // by the start are printed too.
        for (OSType id : {kVYPresentationState, kVYPresentationWindow, kVYPresentationMode, kVYPresentationVolume,
                          kVYPresentationMute, kVYPresentationPaused, kVYPresentationController})
            VYAddComponentPropertyListener(gPresenter, kVYPresentationPropertyClass, id, Announced, nullptr);
        const SInt16 m = static_cast<SInt16>(mode);
        const UInt8 slide = args.Has("slide-show");
        // Each setting is tried only if the ones before it succeeded, so the error reported is the
        // first one. The presentation begins after the last of them.
        VYStatus err = VYSetComponentProperty(gPresenter, kVYPresentationPropertyClass, kVYPresentationController,
                                              sizeof mc, &mc);
        if (err == kErrNone)
            err = VYSetComponentProperty(gPresenter, kVYPresentationPropertyClass, kVYPresentationMode, sizeof m, &m);
        if (err == kErrNone)
            err = VYSetComponentProperty(gPresenter, kVYPresentationPropertyClass, kVYPresentationBackColor,
                                         sizeof colour, &colour);
        if (err == kErrNone)
            err = VYSetComponentProperty(gPresenter, kVYPresentationPropertyClass, kVYPresentationSlideShow, 1, &slide);
        // Zero is a valid volume, so the option's presence decides, not its value.
        if (err == kErrNone && args.Has("volume")) {
            const SInt16 v = static_cast<SInt16>(volume);
            err = VYSetComponentProperty(gPresenter, kVYPresentationPropertyClass, kVYPresentationVolume, sizeof v, &v);
        }
        if (err == kErrNone) err = FullScreenBeginPresentation(gPresenter);
        if (err != kErrNone) {
            status = Fail(path, "the presentation: " + StatusText(err));
        } else {
            // Duration is in the movie's own time units: 3000 units at 600 a second is 5 seconds,
            // and the limit becomes 6.
            const double limit = seconds > 0 ? seconds
                                             : static_cast<double>(GetMovieDuration(movie)) / GetMovieTimeScale(movie) + 1;
            double elapsed = 0;
            size_t next = 0;
            int frame = 0;
            // Read afresh at each call, since any step or any turn of the run loop can end the
            // presentation.
            auto presenting = [&] {
                UInt32 state = 0;
                VYGetComponentProperty(gPresenter, kVYPresentationPropertyClass, kVYPresentationState, sizeof state,
                                       &state, nullptr);
                return state == kVYPresentationPresenting;
            };
            // elapsed adds up the turns asked for, not measured time. The limit is tested only
            // between turns, so a long wait can overrun it: at 5.9 of 6 seconds, "wait 3" still
            // runs to 8.9.
            while (elapsed < limit && presenting()) {
                // The steps up to the next wait run at once; the wait is this turn's length.
                double turn = 0.1;
                // For "down, up, wait 2, key" the first turn sends the down and the up and lasts 2
                // seconds; the key goes out at the start of the next turn, which lasts 0.1 if no
                // wait follows.
                while (next < steps.size() && presenting()) {
                    const double waits = RunStep(steps[next++]);
                    if (waits > 0) {
                        turn = waits;
                        break;
                    }
                }
                if (!presenting()) break;
                // Advanced before the run loop turns, so that work done in this turn sees the new
                // time. The clock counts microseconds: 0.1 seconds is 100000.
                if (stepped) VYHandClockAdvance(static_cast<SInt64>(turn * 1e6));
                BKRunLoopRunInMode(kBKRunLoopDefaultMode, turn, false);
                // The controller gets its time before the screen is copied, so the picture shows
                // what it draws in this turn.
                MCIdle(mc);
                elapsed += turn;
                if (stepped) {
                    const Rect all{0, 0, static_cast<SInt16>(sh), static_cast<SInt16>(sw)};
                    GWorldPtr world = nullptr;
                    // If no world can be made, this turn writes no picture and the run goes on;
                    // the frame number is not used up, so the files stay numbered without gaps.
                    if (VYNewGWorld(&world, 32, &all, nullptr, nullptr, 0) == kErrNone) {
                        PixMapHandle pm = GetGWorldPixMap(world);
                        VYCopyScreenPixels(&all, pm, &all);
                        char name[32];
                        // Counted up before use, so the first file is screen-0001.png. Beyond 9999
                        // the number simply grows wider, which the buffer has room for.
                        std::snprintf(name, sizeof name, "/screen-%04d.png", ++frame);
                        std::string why;
                        if (VistrelWriteArgbPng(reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)), sw, sh,
                                                (*pm)->rowBytes & 0x3FFF, pngDir + name, &why) != kErrNone)
                            status = Fail(pngDir + name, why);
                        DisposeGWorld(world);
                    }
                    // A failed write ends the run, but by way of the normal ending and release
                    // below.
                    if (status) break;
                }
            }
            // Reached from every way out of the loop, also when the presentation has already ended
            // by itself.
            FullScreenEndPresentation(gPresenter);
        }
        // Closed before the controller and the movie go, because the component was handed that
        // controller.
        CloseComponent(gPresenter);
    }
    DisposeMovieController(mc);
    DisposeMovie(movie);
    // The stepped clock is a setting of the run loop as a whole, not of this movie, so it is put
    // back.
    if (stepped) VYRunLoopUseSteppedClock(false);
    return status;
}

// Registers the command while the program's statics are set up. It keeps to the end of the file
// because it needs kSyntax, and statics in one file are initialised from top to bottom.
const ToolCommandRegistrar reg({&kSyntax, runPresent});

}  // namespace
