// The full-screen presentation on headless screens (a 1024 x 768 main screen and a 640 x 480 one
// beside it): its properties and their announcements, the layout of each mode on movies ffmpeg made,
// the states of begin and end, playing to the end, the cursor hidden on a run loop clock stepped by
// hand, and the window, application and menu events.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bundle/bundle.h"
#include "host/bedrock/bkrunloop.h"
#include "host/components/bundles.h"
#include "host/core/fixmath.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/window_groups.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"
#include "host/interfaces/fullscreen_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/full_screen.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/processes.h"
#include "misc/fullscreen/fullscreen.h"
#include "misc/fullscreen/fullscreen_routines.h"
#include "tests/support/requirements.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace misc::fullscreen;

// Listen and the fixture's Set and Get all pass this class, so a caller names a property by its id
// alone. A test that needs another class calls the component functions directly.
constexpr OSType kClass = kVYPresentationPropertyClass;

// MCDoAction takes its argument as a pointer, and actions that set something expect the number
// itself in it: a flag, a volume or a Fixed rate. An action that answers, such as
// kMCActionGetVolume, gets a real address instead and must not go through here.
void* Value(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

// One announcement: the property that changed, and the presentation state read while the listener
// was running.
struct Heard {
    OSType id;
    UInt32 state;
};

// The state is read inside the callback, so states passed through within a single call to Begin or
// End are caught one by one. The 99 stays if the read fails, and is none of the states 0 to 4 the
// tests expect. The refcon must be a vector of Heard that is still alive when the announcement
// comes.
void Listen(ComponentInstance ci, ComponentPropertyClass, ComponentPropertyID id, void* refcon) {
    UInt32 state = 99;
    VYGetComponentProperty(ci, kClass, kVYPresentationState, sizeof state, &state, nullptr);
    static_cast<std::vector<Heard>*>(refcon)->push_back({id, state});
}

// What ffprobe reported of a fixture: width and height.
std::pair<int, int> ProbedSize(const std::string& name) {
    // Reads the first two comma-separated numbers, so "320,240" gives 320 and 240. If the file
    // cannot be opened both stay 0, and the layout test then stops at its comparison with the
    // movie's natural size.
    std::ifstream in(TestDataPath("/fullscreen/", name, ".probe.csv"));
    int w = 0, h = 0;
    char comma = 0;
    in >> w >> comma >> h;
    return {w, h};
}

// Gives each test a fresh full-screen component, two screens and clocks that the test moves
// itself. The movies and controllers a test makes through Controller are kept in lists and
// disposed of in TearDown, so a test may stop at a failed assertion with a presentation still up.
class Present : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        // A Rect is top, left, bottom, right: the second screen spans 1024 to 1664 across and 0 to
        // 480 down, which makes it 640 x 480 and puts its left edge on the main screen's right
        // edge.
        const VYScreenSpec screens[] = {{Rect{0, 0, 768, 1024}, 32}, {Rect{0, 1024, 480, 1664}, 32}};
        ASSERT_EQ(kErrNone, VYSetScreens(screens, 2));
        main = GetDeviceList();
        second = GetNextDevice(main);
        ASSERT_NE(nullptr, second);
        VYRunLoopUseSteppedClock(true, 1000);
        // The cursor's visibility is kept outside the fixture, so a test that stopped with the
        // cursor hidden would otherwise pass that on to the next one.
        VYResetCursorVisibility();
        VYHandClockSetMicros(0);
        fsp = OpenDefaultComponent(kVYFullScreenComponentType, kVYFullScreenComponentSubType);
        ASSERT_NE(nullptr, fsp);
        // Added before the test touches the component, so that heard starts with the very first
        // state. It is a member because closing the component in TearDown announces state 4, when
        // the test body's own variables are already gone.
        ASSERT_EQ(kErrNone, VYAddComponentPropertyListener(fsp, kClass, kVYPresentationState, Listen, &heard));
    }
    // The component is closed first, while the controller and movie it was given still exist; then
    // the controllers go, and last the movies they control. A test that closes the component
    // itself must set fsp to nullptr, or it would be closed twice. The process settings are put
    // back for the tests that follow.
    void TearDown() override {
        if (fsp) CloseComponent(fsp);
        for (ComponentInstance mc : controllers) DisposeMovieController(mc);
        for (Movie m : movies) DisposeMovie(m);
        VYRunLoopUseSteppedClock(false);
        VYSetFrontProcess(kVYHostProcess);
        VYSetOtherProcesses({});
    }
    // A fixture movie on the hand clock under a standard controller.
    ComponentInstance Controller(const std::string& name) {
        // The checks here are EXPECT and not ASSERT because an ASSERT can only be used in a
        // function that returns void. On failure the caller gets nullptr. The movie goes on the
        // list as soon as it is open, so it is disposed of even if no controller can be made for
        // it.
        Movie movie = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/fullscreen/", name, ".mov").c_str(), 0));
        if (!movie) return nullptr;
        movies.push_back(movie);
        VYSetMovieHandClock(movie);
        ComponentInstance mc = NewMovieController(movie, nullptr, kMCCreateNotVisible);
        EXPECT_NE(nullptr, mc);
        if (mc) controllers.push_back(mc);
        return mc;
    }
    // Movies of a controller are counted from 1. The answer is nullptr if the call leaves m
    // unwritten.
    Movie MovieOf(ComponentInstance mc) {
        Movie m = nullptr;
        MCGetIndMovie(mc, 1, &m);
        return m;
    }
    // Without an instance the call goes to the fixture's component. The value comes before the
    // size here, the other way round from VYSetComponentProperty.
    VYStatus Set(OSType id, const void* value, ByteCount size, ComponentInstance ci = nullptr) {
        return VYSetComponentProperty(ci ? ci : fsp, kClass, id, size, value);
    }
    // The size sent is that of T, so T has to be the property's exact type. That is why callers
    // spell it out for literals: a bare 200 would be sent as a four-byte int, while the volume is
    // two bytes.
    template <typename T>
    VYStatus SetValue(OSType id, T v, ComponentInstance ci = nullptr) {
        return Set(id, &v, sizeof v, ci);
    }
    // A failed read is recorded as a test failure and gives a zero value, so the comparison that
    // follows still has something defined to work on.
    template <typename T>
    T Get(OSType id, ComponentInstance ci = nullptr) {
        T v{};
        EXPECT_EQ(kErrNone, VYGetComponentProperty(ci ? ci : fsp, kClass, id, sizeof v, &v, nullptr));
        return v;
    }
    UInt32 State() { return Get<UInt32>(kVYPresentationState); }
    WindowRef Window() { return Get<WindowRef>(kVYPresentationWindow); }
    // The states in the order they were announced, as Listen recorded them. Comparing the whole
    // list also proves that nothing was announced in between.
    std::vector<UInt32> States() {
        std::vector<UInt32> out;
        for (const Heard& h : heard)
            if (h.id == kVYPresentationState) out.push_back(h.state);
        return out;
    }
    // Sends the event straight to the presentation window's target instead of posting it, so the
    // handler has run and its answer is known on return. A presentation must be up, since Window()
    // is null without one. The event belongs to this function and is released after the send.
    VYStatus SendToWindow(OSType cls, UInt32 kind, const std::function<void(EventRef)>& fill = {}) {
        EventRecord record{kNullEvent, 0, 0, Point{10, 10}, 0};
        EventRef e = VYCreateEventRefWithClassAndRecord(cls, kind, record);
        if (fill) fill(e);
        const VYStatus err = SendEventToEventTarget(e, GetWindowEventTarget(Window()));
        ReleaseEvent(e);
        return err;
    }
    // The modifiers parameter is set even when it is 0, so a plain key and a Command key differ in
    // its value and not in whether it is there.
    VYStatus Key(char c, UInt32 modifiers = 0) {
        return SendToWindow(kVYEventClassKeyboard, kVYRawKeyDown, [&](EventRef e) {
            SetEventParameter(e, kVYParamCharCode, kVYTypeText, 1, &c);
            SetEventParameter(e, kVYParamModifiers, kVYTypeLong, 4, &modifiers);
        });
    }
    // Axis 0 changes the volume and axis 1 steps the movie, as the wheel test below shows.
    VYStatus Wheel(SInt16 axis, SInt32 delta) {
        return SendToWindow(kVYEventClassMouse, kVYMouseWheel, [&](EventRef e) {
            SetEventParameter(e, kVYParamWheelAxis, kVYTypeShort, 2, &axis);
            SetEventParameter(e, kVYParamWheelDelta, kVYTypeLong, 4, &delta);
        });
    }
    // Steps the movies' hand clock and the run loop clock together, running the run loop.
    void Step(double seconds) {
        // The movies' clock goes first, so that a timer fired by the run loop already sees the new
        // movie time. Step(0.1) adds 100000 microseconds to it and then runs the loop for 0.1 s.
        VYHandClockAdvance(static_cast<SInt64>(seconds * 1e6));
        BKRunLoopRunInMode(kBKRunLoopDefaultMode, seconds, false);
    }

    ComponentInstance fsp = nullptr;
    GDHandle main = nullptr, second = nullptr;
    std::vector<Heard> heard;
    std::vector<ComponentInstance> controllers;
    std::vector<Movie> movies;
};

// ---- Properties ------------------------------------------------------------------------------------

TEST_F(Present, PropertyInfoAndChecksInOrder) {
    struct Case {
        OSType propClass, id;
        VYStatus status;
        ByteCount size;
        UInt32 flags;
    };
    // The flags that can be set answer 266 and the state, which cannot, answers 264: the
    // difference is the bit of value 2. In the row before the last but one of the class checks the
    // id is a known one under the wrong class, and the class is what the error names.
    const Case cases[] = {
        {kClass, kVYPresentationVolume, kErrNone, 2, 266},
        {kClass, kVYPresentationLayout, kErrNone, 4, 266},  // the four-char code's real size
        {kClass, kVYPresentationController, kErrNone, sizeof(void*), 266},
        {kClass, kVYPresentationState, kErrNone, 4, 264},
        {kVYPropertyInfoClass, kVYPropertyInfoList, kErrNone, sizeof(void*), 104},
        {kVYPropertyInfoClass, kVYPresentationMode, kVYErrPropertyClassMismatch, 0, 0},
        {kClass, FourCC("nope"), kErrPropertyNotSupported, 0, 0},
    };
    for (const Case& c : cases) {
        // Both start at 0, so the failing rows show that no size or flags were reported, but not
        // whether the call wrote zeros or left them alone.
        ByteCount size = 0;
        UInt32 flags = 0;
        EXPECT_EQ(c.status, VYGetComponentPropertyInfo(fsp, c.propClass, c.id, nullptr, &size, &flags)) << c.id;
        EXPECT_EQ(c.size, size) << c.id;
        EXPECT_EQ(c.flags, flags) << c.id;
    }
    // Starting from 99 proves that the used size is written even when the call fails. The size of
    // 2 is right for the mode, so the null buffer alone causes kErrParam.
    ByteCount used = 99;
    EXPECT_EQ(kErrParam, VYGetComponentProperty(fsp, kClass, kVYPresentationMode, 2, nullptr, &used));
    EXPECT_EQ(0u, used);
    // Two bytes are too few for the four-byte layout code. The read fails but reports the 4 bytes
    // it needs, so a caller can try again with the right size.
    UInt16 small = 0;
    EXPECT_EQ(kErrPropertySizeMismatch, VYGetComponentProperty(fsp, kClass, kVYPresentationLayout, 2, &small, &used));
    EXPECT_EQ(4u, used);
    EXPECT_EQ(kErrPropertySizeMismatch, Set(kVYPresentationLayout, &small, 2));
    // The refused set has left the layout as it was.
    EXPECT_EQ(kVYOneMovieLayout, Get<OSType>(kVYPresentationLayout));
    // The size is right here and the value is not, which gives a different error from the size
    // mismatch above.
    EXPECT_EQ(kErrUnimplemented, SetValue<OSType>(kVYPresentationLayout, FourCC("2mov")));
    EXPECT_EQ(kErrNone, SetValue<OSType>(kVYPresentationLayout, kVYOneMovieLayout));
    EXPECT_EQ(kErrNotAvailableYet, SetValue<UInt32>(kVYPresentationState, 2));
    EXPECT_EQ(kErrParam, Set(kVYPresentationMode, nullptr, 2));
    OSType list = 0;
    EXPECT_EQ(kErrUnimplemented, VYGetComponentProperty(fsp, kVYPropertyInfoClass, kVYPropertyInfoList, sizeof(void*) * 2,
                                                        &list, nullptr));
    // Mode 3 is what a fresh instance starts with; the Command digit test shows it filling the
    // width of the 1024 screen.
    EXPECT_EQ(3, Get<SInt16>(kVYPresentationMode));
    EXPECT_EQ(static_cast<VYStatus>(kVYFullScreenVersion), CallComponentVersion(fsp));
}

// Muting is kept in the sign of the volume: 200 becomes -200, and unmuting gives 200 back with no
// second place to store the level. One mute therefore changes two properties, and the volume is
// announced before the mute.
TEST_F(Present, MuteAnnouncesVolumeThenMuteOnceAfterTheOutermostSet) {
    ComponentInstance mc = Controller("colour320x240");
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    std::vector<Heard> changes;
    // These announcements go to a list of their own, so the state changes collected in heard do
    // not get into the counts.
    for (OSType id : {kVYPresentationVolume, kVYPresentationMute})
        ASSERT_EQ(kErrNone, VYAddComponentPropertyListener(fsp, kClass, id, Listen, &changes));
    ASSERT_EQ(kErrNone, SetValue<SInt16>(kVYPresentationVolume, 200));
    ASSERT_EQ(1u, changes.size());
    changes.clear();
    ASSERT_EQ(kErrNone, SetValue<SInt16>(kVYPresentationVolume, 200));  // unchanged: nothing
    EXPECT_TRUE(changes.empty());
    ASSERT_EQ(kErrNone, SetValue<Boolean>(kVYPresentationMute, true));
    ASSERT_EQ(2u, changes.size());
    EXPECT_EQ(kVYPresentationVolume, changes[0].id);
    EXPECT_EQ(kVYPresentationMute, changes[1].id);
    EXPECT_EQ(-200, Get<SInt16>(kVYPresentationVolume));
    changes.clear();
    ASSERT_EQ(kErrNone, SetValue<Boolean>(kVYPresentationMute, true));  // already muted
    EXPECT_TRUE(changes.empty());
    ASSERT_EQ(kErrNone, SetValue<Boolean>(kVYPresentationMute, false));
    EXPECT_EQ(200, Get<SInt16>(kVYPresentationVolume));
}

TEST_F(Present, ControllerSetChecks) {
    EXPECT_EQ(nullptr, Get<ComponentInstance>(kVYPresentationController));
    EXPECT_EQ(kErrParam, SetValue<ComponentInstance>(kVYPresentationController, nullptr));
    ComponentInstance mc = Controller("colour320x240");
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    EXPECT_EQ(mc, Get<ComponentInstance>(kVYPresentationController));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    // Refused while the presentation is up, even though it is the controller already set.
    EXPECT_EQ(kErrNotAvailableYet, SetValue(kVYPresentationController, mc));
    UInt32 flags = 0;
    VYGetComponentPropertyInfo(fsp, kClass, kVYPresentationController, nullptr, nullptr, &flags);
    // Against the 266 of an idle instance the bit of value 2 is gone and the bit of value 1 is
    // there: the flags follow the state, so they have to be asked for again after Begin or End.
    EXPECT_EQ(265u, flags);
    EXPECT_EQ(kErrNone, FullScreenEndPresentation(fsp));
}

// Setting the controller is enough to claim its movie; no presentation has to begin. The second
// instance then answers with another controller on another movie of the same duration. That
// controller is not put on the fixture's list, because closing the instance disposes of it and
// TearDown would do so again.
TEST_F(Present, AMovieAnotherInstancePresentsGetsAPrivateCopyWithItsOwnInvisibleController) {
    ComponentInstance mc = Controller("colour320x240");
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ComponentInstance other = OpenDefaultComponent(kVYFullScreenComponentType, kVYFullScreenComponentSubType);
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc, other));
    ComponentInstance copyController = Get<ComponentInstance>(kVYPresentationController, other);
    EXPECT_NE(mc, copyController);
    ASSERT_NE(nullptr, copyController);
    EXPECT_NE(MovieOf(mc), MovieOf(copyController));
    EXPECT_EQ(GetMovieDuration(MovieOf(mc)), GetMovieDuration(MovieOf(copyController)));
    EXPECT_EQ(0, MCGetVisible(copyController));
    CloseComponent(other);  // disposes the copy and its controller
}

TEST_F(Present, ScreenMustBeAnActiveScreenOfTheList) {
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationScreen, second));
    EXPECT_EQ(second, Get<GDHandle>(kVYPresentationScreen));
    // A GDHandle is a pointer to a pointer to a device record, so the address of strayPtr has the
    // right shape and fails just because it is not in the device list.
    GDevice stray{};
    GDevice* strayPtr = &stray;
    EXPECT_EQ(kErrSGDeviceCannot, SetValue(kVYPresentationScreen, &strayPtr));
    (*main)->gdFlags &= ~kScreenDeviceActive;
    // Being in the list is not enough: with its active bit cleared the main screen is refused too.
    // The bit is put back straight after, since the record belongs to the host's device list and
    // not to this test.
    EXPECT_EQ(kErrSGDeviceCannot, SetValue(kVYPresentationScreen, main));
    (*main)->gdFlags |= kScreenDeviceActive;
    EXPECT_EQ(second, Get<GDHandle>(kVYPresentationScreen));  // kept
    ByteCount used = 9;
    GDHandle none = nullptr;
    ComponentInstance fresh = OpenDefaultComponent(kVYFullScreenComponentType, kVYFullScreenComponentSubType);
    // With no screen chosen the read succeeds and reports 0 bytes, so a caller must look at the
    // size and not just at the status.
    EXPECT_EQ(kErrNone, VYGetComponentProperty(fresh, kClass, kVYPresentationScreen, sizeof none, &none, &used));
    EXPECT_EQ(0u, used);
    CloseComponent(fresh);
}

// ---- Begin and end ---------------------------------------------------------------------------------

TEST_F(Present, StatesHeardThroughBeginEndAndClose) {
    ComponentInstance mc = Controller("colour320x240");
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    EXPECT_EQ(main, Get<GDHandle>(kVYPresentationScreen));  // no screen set: the main one
    WindowRef w = Window();
    ASSERT_NE(nullptr, w);
    Rect bounds{};
    GetWindowBounds(w, kWindowContentRgn, &bounds);
    EXPECT_EQ(1024, bounds.right - bounds.left);
    EXPECT_EQ(768, bounds.bottom - bounds.top);
    // The refused call leaves the running presentation alone and announces nothing: the list at
    // the end of the test holds a single 1.
    EXPECT_EQ(kErrSGDeviceCannot, FullScreenBeginPresentation(fsp));  // its own screen is in use
    EXPECT_EQ(kErrNone, FullScreenEndPresentation(fsp));
    EXPECT_EQ(nullptr, Window());
    EXPECT_EQ(kErrNone, FullScreenEndPresentation(fsp));  // idle: nothing
    CloseComponent(fsp);
    fsp = nullptr;
    // 1 is starting, 2 is presenting, 3 is ending, 0 is idle and 4 is closing. The second End adds
    // nothing to the list, because the instance was idle by then.
    EXPECT_EQ((std::vector<UInt32>{1, 2, 3, 0, 4}), States());
}

// State 1 is announced before the movie is looked for, and a failed Begin stays there. The caller
// has to call End to get back to 0, and End then skips state 3, as there is no window or movie to
// put back.
TEST_F(Present, BeginWithoutAControllerStopsAtStartingAndEndRestoresNothing) {
    EXPECT_EQ(kErrInvalidMovie, FullScreenBeginPresentation(fsp));
    EXPECT_EQ(1u, State());
    EXPECT_EQ(nullptr, Window());
    EXPECT_EQ(kErrNone, FullScreenEndPresentation(fsp));
    EXPECT_EQ((std::vector<UInt32>{1, 0}), States());
}

TEST_F(Present, AcceleratedScreenAsksForFlags18) {
    ComponentInstance mc = Controller("colour320x240");
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    auto* g = static_cast<FSPInstance*>(GetComponentInstanceStorage(fsp));
    // The host registers no device-driver framework: no screen is accelerated.
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    EXPECT_EQ(2, VYGetFullScreenFlags(g->fullScreenState));
    ASSERT_EQ(kErrNone, FullScreenEndPresentation(fsp));
    // Static because the release function below has to be a lambda without captures to become a
    // plain function pointer, and such a lambda cannot use an ordinary local variable.
    static UInt32 released = 0;
    VYAcceleratorFindProc find = [](UInt32 service, UInt32* accelerator, UInt32*) -> VYStatus {
        *accelerator = service ? 77 : 0;
        return kErrNone;
    };
    VYObjectReleaseProc release = [](UInt32 object) -> VYStatus {
        released = object;
        return kErrNone;
    };
    // Static, so that the address given to the registration stays valid after the test returns.
    static int anchor = 0;
    ASSERT_EQ(kErrNone, VYRegisterBundle(kVYDeviceDriverBundleIdentifier, &anchor));
    VYRegisterBundleFunction(kVYDeviceDriverBundleIdentifier, kVYAcceleratorFindFunction, reinterpret_cast<void*>(find));
    VYRegisterBundleFunction(kVYDeviceDriverBundleIdentifier, kVYObjectReleaseFunction, reinterpret_cast<void*>(release));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    // 18 is the 2 seen before plus 16, which is added once the framework finds an accelerator for
    // the screen.
    EXPECT_EQ(18, VYGetFullScreenFlags(g->fullScreenState));
    // The accelerator found, 77, has been given back by the time Begin returns, so it is not held
    // during the presentation.
    EXPECT_EQ(77u, released);
    FullScreenEndPresentation(fsp);
}

// ---- Layout ----------------------------------------------------------------------------------------

TEST_F(Present, LayoutOfEachModeCentredOnTheScreen) {
    struct Case {
        const char* movie;
        bool secondScreen;
        SInt16 mode;
        Rect box;  // in the presentation window
    };
    // Fit takes the smaller scale: 320 x 120 on 1024 x 768 grows by 3.2, not 6.4, to 1024 x 384,
    // and half of the 384 rows left over gives the top of 192. Natural size puts 320 x 240 at
    // (1024 - 320) / 2 = 352 and (768 - 240) / 2 = 264. Boxes on the second screen also count from
    // 0, not from 1024, because they are in the window's coordinates.
    const Case cases[] = {
        {"colour320x240", false, kVYPresentModeFit, Rect{0, 0, 768, 1024}},
        {"colour320x120", false, kVYPresentModeFit, Rect{192, 0, 576, 1024}},
        {"colour480x360", true, kVYPresentModeDouble, Rect{0, 0, 480, 640}},  // doubled, then fitted
        {"colour320x240", false, kVYPresentModeNatural, Rect{264, 352, 504, 672}},
        {"colour320x240", false, kVYPresentModeHalf, Rect{324, 432, 444, 592}},
        {"colour320x120", true, kVYPresentModeBefore, Rect{215, 295, 265, 345}},  // the box of 50 x 50 before
        {"colour320x240", false, 9, Rect{264, 352, 504, 672}},                    // unknown: natural
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " mode " + std::to_string(c.mode));
        // The movie's natural size is first checked against what ffprobe measured, so a wrong size
        // shows up here and not as a wrong layout.
        const auto [w, h] = ProbedSize(c.movie);
        ComponentInstance mc = Controller(c.movie);
        Movie movie = MovieOf(mc);
        Rect natural{};
        GetMovieNaturalBoundsRect(movie, &natural);
        ASSERT_EQ(w, natural.right - natural.left);
        ASSERT_EQ(h, natural.bottom - natural.top);
        // This box does two jobs: its 50 x 50 is the size the mode "before" must use, and it is
        // what End must put back. It has to be set before Begin, which changes the movie's box.
        const Rect before{10, 10, 60, 60};
        SetMovieBox(movie, &before);
        ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
        if (c.secondScreen) {
            ASSERT_EQ(kErrNone, SetValue(kVYPresentationScreen, second));
        }
        ASSERT_EQ(kErrNone, SetValue(kVYPresentationMode, c.mode));
        ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
        Rect box{};
        GetMovieBox(movie, &box);
        EXPECT_EQ(c.box.top, box.top);
        EXPECT_EQ(c.box.left, box.left);
        EXPECT_EQ(c.box.bottom, box.bottom);
        EXPECT_EQ(c.box.right, box.right);
        ASSERT_EQ(kErrNone, FullScreenEndPresentation(fsp));
        GetMovieBox(movie, &box);
        EXPECT_TRUE(EqualRect(&before, &box));  // set back
        if (c.secondScreen) {
            // One component serves all the cases, so the screen chosen for this one would
            // otherwise stay for the next.
            ASSERT_EQ(kErrNone, SetValue(kVYPresentationScreen, main));
        }
    }
}

// FitInto is plain arithmetic, so this test needs neither screens nor a component and does without
// the fixture.
TEST(PresentFit, FitsBySmallerScaleAndLeavesAnEmptySideAlone) {
    struct Case {
        SInt32 w, h, sw, sh, outW, outH;
    };
    // For 333 x 100 into 1000 x 500 the width allows about 3.003 and the height 5; the smaller one
    // gives 1000 wide and 300.3 high, cut to 300.
    const Case cases[] = {
        {320, 240, 1024, 768, 1024, 768},
        {320, 120, 1024, 768, 1024, 384},
        {960, 720, 640, 480, 640, 480},
        {100, 300, 1024, 768, 256, 768},  // taller: the height fills
        {333, 100, 1000, 500, 1000, 300},  // truncated toward zero
        {0, 240, 1024, 768, 0, 240},      // no width: left at its size, no division by zero
        {320, 0, 1024, 768, 320, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1, which no case expects, shows that both results are written even when a
        // side is 0.
        SInt32 w = -1, h = -1;
        FitInto(c.w, c.h, c.sw, c.sh, &w, &h);
        EXPECT_EQ(c.outW, w) << c.w << "x" << c.h;
        EXPECT_EQ(c.outH, h) << c.w << "x" << c.h;
    }
}

TEST_F(Present, CommandDigitsSetTheModesAndAnnounceEach) {
    ComponentInstance mc = Controller("colour320x240");
    Movie movie = MovieOf(mc);
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    std::vector<Heard> modes;
    ASSERT_EQ(kErrNone, VYAddComponentPropertyListener(fsp, kClass, kVYPresentationMode, Listen, &modes));
    struct Case {
        char digit;
        SInt16 mode;
        SInt16 width;
    };
    // The digits are not the mode numbers: 0 is half size (mode 2), 1 natural (mode 0) and 2
    // double (mode 1), while 3 and 4 agree. Digit 4 gives 320 because the movie's box before Begin
    // was still its natural width. The modes run 3, 2, 0, 1, 3, 4, so each press is a real change
    // and is announced.
    const Case cases[] = {{'0', 2, 160}, {'1', 0, 320}, {'2', 1, 640}, {'3', 3, 1024}, {'4', 4, 320}};
    for (const Case& c : cases) {
        EXPECT_EQ(kErrNone, Key(c.digit, kVYCommandKeyModifier)) << c.digit;
        EXPECT_EQ(c.mode, Get<SInt16>(kVYPresentationMode)) << c.digit;
        Rect box{};
        GetMovieBox(movie, &box);
        EXPECT_EQ(c.width, box.right - box.left) << c.digit;
    }
    EXPECT_EQ(5u, modes.size());
    FullScreenEndPresentation(fsp);
}

// ---- Play ------------------------------------------------------------------------------------------

TEST_F(Present, AMovieThatPlaysToItsEndEndsThePresentationAndStaysStopped) {
    ComponentInstance mc = Controller("colour320x240");
    Movie movie = MovieOf(mc);
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    // Playing may start some time after Begin returns, so the rate is waited for. Without this the
    // loop below could not tell a movie that ended from one that never started.
    ASSERT_TRUE(vistrel::test::IdleUntil(mc, [&] { return GetMovieRate(movie) == kFixed1; }));
    // At most 200 steps of 0.1 s, 20 s of movie time, so a presentation that never ends fails the
    // test and does not hang it. The millisecond slept is real time, which the stepped clocks do
    // not count.
    for (int i = 0; i < 200 && State() != 0; ++i) {
        Step(0.1);
        MCIdle(mc);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(0u, State());
    EXPECT_EQ(0, GetMovieRate(movie));
    // One more second, to show that no timer left over from the presentation starts the movie
    // again.
    Step(1.0);
    EXPECT_EQ(0, GetMovieRate(movie));
}

TEST_F(Present, ALoopingMovieNeverEndsIt) {
    ComponentInstance mc = Controller("colour320x240");
    // Set before the controller is handed over. The other tests that need the presentation to stay
    // up while time passes use looping too, so that the movie's end does not finish it for them.
    MCDoAction(mc, kMCActionSetLooping, Value(true));
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    for (int i = 0; i < 30; ++i) Step(0.1);
    EXPECT_EQ(2u, State());
    FullScreenEndPresentation(fsp);
}

TEST_F(Present, RatesBeforeDuringAndAfter) {
    struct Case {
        Fixed before, during, after;
    };
    // A movie already playing at twice its speed keeps that rate throughout. A stopped one is
    // started at normal speed for the presentation and stopped again afterwards.
    const Case cases[] = {{2 * kFixed1, 2 * kFixed1, 2 * kFixed1}, {0, kFixed1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        ComponentInstance mc = Controller("colour320x240");
        Movie movie = MovieOf(mc);
        MCDoAction(mc, kMCActionSetLooping, Value(true));
        if (c.before) {
            MCDoAction(mc, kMCActionPrerollAndPlay, Value(c.before));
            ASSERT_TRUE(vistrel::test::IdleUntil(mc, [&] { return GetMovieRate(movie) == c.before; }));
        }
        ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
        ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
        EXPECT_TRUE(vistrel::test::IdleUntil(mc, [&] { return GetMovieRate(movie) == c.during; }));
        ASSERT_EQ(kErrNone, FullScreenEndPresentation(fsp));
        EXPECT_TRUE(vistrel::test::IdleUntil(mc, [&] { return GetMovieRate(movie) == c.after; }));
        // The movie stays open until TearDown, so it is stopped here and does not play on under
        // the next case.
        MCDoAction(mc, kMCActionPlay, Value(0));
    }
}

TEST_F(Present, SlideShowStepsAFramePerClick) {
    ComponentInstance mc = Controller("colour320x240");
    Movie movie = MovieOf(mc);
    const Boolean on = true;
    ASSERT_EQ(kErrNone, Set(kVYPresentationSlideShow, &on, 1));
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    // In a slide show Begin does not start the movie; its time moves by clicks.
    EXPECT_EQ(0, GetMovieRate(movie));
    const TimeValue start = GetMovieTime(movie, nullptr);
    // The click steps the movie and still answers "not handled", so the event goes on to whoever
    // comes next. A caller cannot tell from the result that a step was made.
    EXPECT_EQ(kVYEventNotHandled, SendToWindow(kVYEventClassMouse, kVYMouseDown));
    const TimeValue one = GetMovieTime(movie, nullptr);
    EXPECT_GT(one, start);
    SendToWindow(kVYEventClassMouse, kVYMouseDown);
    EXPECT_GT(GetMovieTime(movie, nullptr), one);
    FullScreenEndPresentation(fsp);
}

// ---- Cursor and events -----------------------------------------------------------------------------

TEST_F(Present, CursorHiddenAfterThreeSecondsWithoutInputAndShownByAMove) {
    ComponentInstance mc = Controller("colour320x240");
    MCDoAction(mc, kMCActionSetLooping, Value(true));
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    // 2.9 s and then 0.2 s more fall on either side of the three-second limit. After the move the
    // same two steps are taken again; had the move not restarted the count, the cursor would
    // already be hidden after the first of them.
    Step(2.9);
    EXPECT_TRUE(VYCursorIsVisible());
    Step(0.2);
    EXPECT_FALSE(VYCursorIsVisible());
    SendToWindow(kVYEventClassMouse, kVYMouseMoved);
    EXPECT_TRUE(VYCursorIsVisible());
    Step(2.9);
    EXPECT_TRUE(VYCursorIsVisible());  // the move restarted the three seconds
    Step(0.2);
    EXPECT_FALSE(VYCursorIsVisible());
    FullScreenEndPresentation(fsp);
    EXPECT_TRUE(VYCursorIsVisible());
}

TEST_F(Present, WheelSetsTheVolumeAndStepsTheMovie) {
    ComponentInstance mc = Controller("colour320x240");
    Movie movie = MovieOf(mc);
    const Boolean on = true;
    ASSERT_EQ(kErrNone, Set(kVYPresentationSlideShow, &on, 1));  // stopped, so steps show
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    MCDoAction(mc, kMCActionSetVolume, Value(240));
    // One unit of the wheel is 10 of volume, kept within 0 to 255: 240 goes to 250, then 260 is
    // cut to 255 and stays there, -20 units give 55, and -10 units would give -45, which becomes
    // 0.
    const struct {
        SInt32 delta;
        SInt16 volume;
    } steps[] = {{1, 250}, {1, 255}, {1, 255}, {-20, 55}, {-10, 0}};
    for (const auto& s : steps) {
        EXPECT_EQ(kErrNone, Wheel(0, s.delta));
        // -1 cannot come out of the limits above, so a read that wrote nothing is noticed.
        SInt16 v = -1;
        MCDoAction(mc, kMCActionGetVolume, &v);
        EXPECT_EQ(s.volume, v) << s.delta;
    }
    const TimeValue t = GetMovieTime(movie, nullptr);
    EXPECT_EQ(kErrNone, Wheel(1, -2));  // minus the delta: two frames on
    EXPECT_GT(GetMovieTime(movie, nullptr), t);
    // A wheel event without its axis: the handler answers the read's error.
    EventRef bare = VYCreateEventRef(kVYEventClassMouse, kVYMouseWheel);
    // Called directly with the instance's storage, as the window's event target would, so that the
    // handler's own error is seen.
    EXPECT_EQ(kErrParam, WindowEventHandler(bare, GetComponentInstanceStorage(fsp)));
    ReleaseEvent(bare);
    FullScreenEndPresentation(fsp);
}

TEST_F(Present, EscapeAndCommandPeriodEndIt) {
    ComponentInstance mc = Controller("colour320x240");
    MCDoAction(mc, kMCActionSetLooping, Value(true));
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    struct Case {
        char c;
        UInt32 modifiers;
    };
    // 27 is the Escape character. Each of the three keys takes the state back to 0, which is what
    // lets the next round begin again on the same instance. The key x is answered as handled
    // although nothing comes of it, so it does not reach the application behind.
    for (const Case& k : {Case{27, 0}, Case{'.', kVYCommandKeyModifier}, Case{'w', kVYCommandKeyModifier}}) {
        ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
        EXPECT_EQ(kErrNone, Key('x'));  // another key: handled, the presentation goes on
        EXPECT_EQ(2u, State());
        EXPECT_EQ(kErrNone, Key(k.c, k.modifiers));
        EXPECT_EQ(0u, State()) << k.c;
    }
}

// With another process in front even Escape is passed on and the presentation stays up. The same
// key ends it once the host is in front again, which shows that the front process made the
// difference and not the event.
TEST_F(Present, EventsWhileNotFrontArePassedOn) {
    ComponentInstance mc = Controller("colour320x240");
    MCDoAction(mc, kMCActionSetLooping, Value(true));
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    VYSetOtherProcesses({{"other", FourCC("othr")}});
    ASSERT_EQ(kErrNone, VYSetFrontProcess(ProcessSerialNumber{0, 3}));
    EXPECT_EQ(kVYEventNotHandled, Key(27));
    EXPECT_EQ(kVYEventNotHandled, Wheel(0, 1));
    EXPECT_EQ(2u, State());
    VYSetFrontProcess(kVYHostProcess);
    EXPECT_EQ(kErrNone, Key(27));
    EXPECT_EQ(0u, State());
}

TEST_F(Present, LevelsFollowWindowAndApplicationActivation) {
    ComponentInstance mc = Controller("colour320x240");
    MCDoAction(mc, kMCActionSetLooping, Value(true));
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, SetValue<SInt32>(kVYPresentationLevel, 20));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    WindowGroupRef group = GetWindowGroup(Window());
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(9u, VYGetWindowGroupAttributes(group));
    SInt32 level = 0;
    GetWindowGroupLevel(group, &level);
    EXPECT_EQ(20, level);
    // Losing activation drops the window's group to level 0, so other windows can come above it;
    // activation brings back the level set before Begin. The window events are answered "not
    // handled" so that the window's usual handling still follows.
    EXPECT_EQ(kVYEventNotHandled, SendToWindow(kVYEventClassWindow, kVYWindowDeactivated));
    GetWindowGroupLevel(group, &level);
    EXPECT_EQ(0, level);
    SendToWindow(kVYEventClassWindow, kVYWindowActivated);
    GetWindowGroupLevel(group, &level);
    EXPECT_EQ(20, level);
    // The application's own deactivation lowers the level too, without a window event. This one is
    // answered as handled.
    EventRef e = VYCreateEventRef(kVYEventClassApplication, kVYAppDeactivated);
    EXPECT_EQ(kErrNone, SendEventToApplication(e));
    ReleaseEvent(e);
    GetWindowGroupLevel(group, &level);
    EXPECT_EQ(0, level);
    FullScreenEndPresentation(fsp);
}

TEST_F(Present, TheMenuHandlerTakesHide) {
    VYMenuHandle menu = NewMenu(128, nullptr);
    ASSERT_NE(nullptr, menu);
    InsertMenu(menu, 0);
    // A Pascal string: the first byte is the length, 4. The escape ends there because H is not a
    // hexadecimal digit; a title starting with A to F would be drawn into it.
    AppendMenu(menu, reinterpret_cast<ConstStringPtr>("\x04Hide"));
    ASSERT_EQ(kErrNone, SetMenuItemCommandID(menu, 1, kVYHideCommand));
    ComponentInstance mc = Controller("colour320x240");
    MCDoAction(mc, kMCActionSetLooping, Value(true));
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    // Sends a menu command straight to the menu's own target. Just the command id differs between
    // the calls, so the answers show that the handler goes by the id and leaves other commands to
    // the rest of the application.
    auto send = [&](UInt32 id) {
        EventRef e = VYCreateEventRef(kVYEventClassCommand, kVYProcessCommand);
        VYCommand command{0, id, menu, 1};
        SetEventParameter(e, kVYParamDirectObject, kVYTypeCommand, sizeof command, &command);
        const VYStatus err = SendEventToEventTarget(e, GetMenuEventTarget(menu));
        ReleaseEvent(e);
        return err;
    };
    EXPECT_EQ(kErrNone, send(kVYHideCommand));
    EXPECT_EQ(kVYEventNotHandled, send(FourCC("quit")));
    FullScreenEndPresentation(fsp);
    EXPECT_EQ(kVYEventNotHandled, send(kVYHideCommand));  // removed with the presentation
    // The menu is taken out of the menu bar before its memory is freed, so the bar does not keep a
    // handle to a disposed menu.
    DeleteMenu(128);
    DisposeMenu(menu);
}

// ---- Skin ------------------------------------------------------------------------------------------

// A picture of a black disc of diameter `size` on white: a 32-bit image copied into a recorded port.
Handle DiscPicture(SInt16 size) {
    // Returns nullptr if an image cannot be made; otherwise the picture belongs to the caller, who
    // disposes of it as a handle. The image is drawn by hand in one world and then copied into the
    // other while a picture is being recorded.
    const Rect r{0, 0, size, size};
    GWorldPtr image = nullptr, port = nullptr;
    if (VYNewGWorld(&image, 32, &r, nullptr, nullptr, 0) != kErrNone) return nullptr;
    if (VYNewGWorld(&port, 32, &r, nullptr, nullptr, 0) != kErrNone) return nullptr;
    PixMapHandle pm = GetGWorldPixMap(image);
    auto* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm));
    // The top two bits of a pixel map's rowBytes are flags, so they are masked off to leave the
    // length of a row.
    const int rowBytes = (*pm)->rowBytes & 0x3FFF;
    // With size 100 the centre is 49.5, between the two middle pixels, and the radius 50. The
    // pixel at (0, 49) is 2450.5 away squared, within 2500 and so black, and the corner at 4900.5
    // is white: the disc reaches all four edges evenly.
    const double c = (size - 1) / 2.0, radius = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            UInt8* px = base + y * rowBytes + x * 4;
            const bool in = (x - c) * (x - c) + (y - c) * (y - c) <= radius * radius;
            px[0] = 0xFF;
            px[1] = px[2] = px[3] = in ? 0x00 : 0xFF;
        }
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // OpenCPicture records what is drawn into the current port, so the port is set before
    // recording starts.
    SetGWorld(port, nullptr);
    OpenCPicParams params{};
    params.srcRect = r;
    params.version = -2;
    PicHandle picture = OpenCPicture(&params);
    CopyBits(pm, GetGWorldPixMap(port), &r, &r, 0, nullptr);
    ClosePicture();
    // The caller's port comes back before the two worlds are disposed of; otherwise the current
    // port would be one that no longer exists.
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(image);
    DisposeGWorld(port);
    return reinterpret_cast<Handle>(picture);
}

// The controller answers a clip it was not given as the whole plane.
bool NoClip(RgnHandle clip) {
    // The 10000 lies far above the 1024 x 768 screen, so a clip cut to the presentation is not
    // taken for none. The test for a rectangle rules out a shape such as the disc, however large.
    Rect b{};
    GetRegionBounds(clip, &b);
    return IsRegionRectangular(clip) && b.right - b.left > 10000 && b.bottom - b.top > 10000;
}

TEST_F(Present, TheSkinsShapeClipsTheControllerOnThePresentationRect) {
    ScopedTempDir dir;
    Handle disc = DiscPicture(100);
    ASSERT_NE(nullptr, disc);
    ASSERT_TRUE(WriteFileBytes(dir.Join("disc.pict"), std::string(*disc, static_cast<size_t>(GetHandleSize(disc)))));
    DisposeHandle(disc);
    const std::string made = dir.Join("skin.mov");
    const ToolRun run = RunVistrel("skin --make " + ShellQuoted(made) + " --size 100x100 --add skcr=" +
                                   ShellQuoted(dir.Join("disc.pict")));
    ASSERT_EQ(0, run.status) << run.out;
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, made.c_str(), 0));
    movies.push_back(movie);
    ComponentInstance mc = NewMovieController(movie, nullptr, kMCCreateNotVisible);
    ASSERT_NE(nullptr, mc);
    controllers.push_back(mc);
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    Rect box{};
    GetMovieBox(movie, &box);
    EXPECT_TRUE(EqualRect(&box, &(const Rect&)Rect{0, 128, 768, 896}));  // 100 x 100 fitted to 768 and centred
    RgnHandle controllerClip = nullptr, movieClip = nullptr;
    ASSERT_EQ(kErrNone, MCGetClip(mc, &controllerClip, &movieClip));
    ASSERT_NE(nullptr, controllerClip);
    Rect bounds{};
    GetRegionBounds(controllerClip, &bounds);
    // The disc is enlarged 7.68 times, so one pixel of the picture covers nearly 8 on the screen.
    // The tolerance of 8 allows the edge to be about one picture pixel off.
    EXPECT_NEAR(128, bounds.left, 8);
    EXPECT_NEAR(896, bounds.right, 8);
    EXPECT_NEAR(0, bounds.top, 8);
    EXPECT_NEAR(768, bounds.bottom, 8);
    // The disc's centre is at (384, 512) with a radius of 384. The second point is 372 from it and
    // so inside, while the two corner points are more than 510 away: they lie in the movie's box,
    // so a plain rectangular clip would fail on them.
    EXPECT_TRUE(PtInRgn(Point{384, 512}, controllerClip));   // the centre (v, h)
    EXPECT_TRUE(PtInRgn(Point{384, 140}, controllerClip));   // near the left edge, on the middle line
    EXPECT_FALSE(PtInRgn(Point{20, 150}, controllerClip));   // the box's corner, outside the disc
    EXPECT_FALSE(PtInRgn(Point{748, 876}, controllerClip));
    DisposeRgn(controllerClip);
    DisposeRgn(movieClip);
    ASSERT_EQ(kErrNone, FullScreenEndPresentation(fsp));
    // Both regions were just disposed of. Clearing the variables keeps a failed MCGetClip from
    // leaving the old handles to be used again.
    controllerClip = movieClip = nullptr;
    MCGetClip(mc, &controllerClip, &movieClip);
    EXPECT_TRUE(NoClip(controllerClip));  // removed at the end
    DisposeRgn(controllerClip);
    DisposeRgn(movieClip);
}

TEST_F(Present, WithoutASkinTrackNoClipIsSet) {
    ComponentInstance mc = Controller("colour320x240");
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    RgnHandle controllerClip = nullptr, movieClip = nullptr;
    ASSERT_EQ(kErrNone, MCGetClip(mc, &controllerClip, &movieClip));
    // Checked while the presentation is up, since the skin test has shown that End removes a clip.
    EXPECT_TRUE(NoClip(controllerClip));
    DisposeRgn(controllerClip);
    DisposeRgn(movieClip);
    FullScreenEndPresentation(fsp);
}

// ---- Streaming ---------------------------------------------------------------------------------------

TEST_F(Present, AStreamingMovieIsPrePrerolledAndPlayedAtItsPreferredRate) {
    ComponentInstance mc = Controller("colour320x240");
    Movie movie = MovieOf(mc);
    // The track has to be added before the controller is set, because that is when the movie is
    // recorded as streaming: the flag is read below before Begin is called.
    Track stream = NewMovieTrack(movie, 0, 0, 0);
    ASSERT_NE(nullptr, stream);
    REQUIRE_OR_SKIP(NewTrackMedia(stream, FourCC("strm"), 600, nullptr, 0), "no media of type 'strm' here");
    ASSERT_NE(nullptr, GetMovieIndTrackType(movie, 1, FourCC("strm"), kMovieTrackMediaType));
    MCDoAction(mc, kMCActionSetLooping, Value(true));
    ASSERT_EQ(kErrNone, SetValue(kVYPresentationController, mc));
    auto* g = static_cast<FSPInstance*>(GetComponentInstanceStorage(fsp));
    ASSERT_EQ(1, g->docs.front()->streaming);
    const BKAbsoluteTime before = BKAbsoluteTimeGetCurrent();
    ASSERT_EQ(kErrNone, FullScreenBeginPresentation(fsp));
    // The pre-preroll's completion came before Begin returned, well inside the wait's bound of 10 s of
    // the run loop clock, and the movie plays.
    EXPECT_LT(BKAbsoluteTimeGetCurrent() - before, 10.0);
    // Read at once and not waited for, unlike in the rate test above: a streaming movie is already
    // playing when Begin returns.
    EXPECT_EQ(kFixed1, GetMovieRate(movie));
    EXPECT_EQ(2u, State());
    ASSERT_EQ(kErrNone, FullScreenEndPresentation(fsp));
    EXPECT_TRUE(vistrel::test::IdleUntil(mc, [&] { return GetMovieRate(movie) == 0; }));
}

}  // namespace
