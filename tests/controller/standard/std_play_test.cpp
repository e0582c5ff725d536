// Idle time, play state and the movie actions on movies ffmpeg made: steps land on the frame
// starts ffprobe lists (forwards, backwards, with the wraps of looping movies), a play to the end
// is heard once at ffprobe's duration, loops and palindromes turn at the ends, the waits for
// playability and autoplay, the loaded part of a loading movie, and when the controller asks for
// idle time.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "host/interfaces/component.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/timebase/idle_manager.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::ActionRecorder;
using vistrel::test::AdvanceAndIdle;
using vistrel::test::IdleUntil;
using vistrel::test::OpenStandardController;
using vistrel::test::PacketStarts;

// The controller's instance storage is the player record itself, so tests read its fields
// directly. The pointer is good only while the controller is open.
StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}
// MCDoAction takes a pointer argument, and many actions read a plain number from it. This packs
// the number into the pointer; intptr_t keeps negative rates and steps intact.
void* Value(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Each test opens its own movie and controller, and TearDown closes the controller before the
// movie it is attached to. Tests that close either one early set the member to null, so that
// TearDown does not dispose of it a second time.
class StdPlay : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    void TearDown() override {
        CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    // Opens tests/data/<folder>/<name>.mov on the hand clock under a standard controller.
    void Open(const std::string& folder, const std::string& name) {
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/", folder, "/", name, ".mov").c_str(), 0));
        // The clock goes back to 0 before the movie is put on it, so each opened movie starts from
        // the same moment and its time moves only as a test advances the clock.
        VYHandClockSetMicros(0);
        ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        // The recorder is attached after the movie is set and then emptied, so counts taken later
        // cover only actions the test itself brings about.
        heard.Attach(mc);
        heard.heard.clear();
    }
    // ffprobe's frame starts of the movie's first track, in movie time: the first movie time unit
    // at or after each start.
    std::vector<TimeValue> FrameStarts(const std::string& name) {
        // Track indexes count from 1.
        const Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
        const SInt64 mediaScale = GetMediaTimeScale(media), movieScale = GetMovieTimeScale(movie);
        std::vector<TimeValue> out;
        // Adding mediaScale - 1 before the division rounds up. With a start of 1001 at media scale
        // 30000 and movie scale 600, the exact time is 20.02 and the result 21; 20 would still lie
        // in the frame before.
        for (SInt64 pts : PacketStarts(TestDataPath("/video/", name, ".packets.csv")))
            out.push_back(static_cast<TimeValue>((pts * movieScale + mediaScale - 1) / mediaScale));
        return out;
    }
    TimeValue Now() { return GetMovieTime(movie, nullptr); }
    Fixed ControllerRate() {
        // Starts at -1, which no test expects as a rate, so an action that wrote nothing could not
        // pass for a stopped controller's 0.
        Fixed rate = -1;
        MCDoAction(mc, kMCActionGetPlayRate, &rate);
        return rate;
    }
    // Play does not have to begin within the action: the preroll comes first, so idle time is
    // given until the movie's own rate shows the wanted value.
    void PlayAndWaitForIt(Fixed rate) {
        MCDoAction(mc, kMCActionPrerollAndPlay, Value(rate));
        ASSERT_TRUE(IdleUntil(mc, [&] { return GetMovieRate(movie) == rate; }));
    }
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    ActionRecorder heard;
};

// One movie and its loop settings. A step past either end is expected to wrap only with looping
// set and palindrome clear.
struct StepCase {
    const char* name;
    bool looping, palindrome;
};

TEST_F(StdPlay, StepsLandOnEveryFrameStartFfprobeLists) {
    const StepCase cases[] = {
        {"raw10", false, false},       {"raw2997", false, false}, {"raw10_offset", false, false},
        {"raw10", true, false},        {"raw10", true, true},
    };
    // Every case opens a fresh movie and controller and closes them at the end of the pass, so no
    // loop setting or time carries over.
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.looping ? " looping" : "") + (c.palindrome ? " palindrome" : ""));
        Open("video", c.name);
        MCDoAction(mc, kMCActionSetLooping, Value(c.looping));
        MCDoAction(mc, kMCActionSetLoopIsPalindrome, Value(c.palindrome));
        const TimeValue duration = GetMovieDuration(movie);
        std::vector<TimeValue> starts = FrameStarts(c.name);
        ASSERT_FALSE(starts.empty());
        // Forwards from 0: every frame start after it, then the end.
        std::vector<TimeValue> expected, got;
        // The time already stands at 0, so a frame starting there is no landing. With starts 0,
        // 60, 120 and a duration of 180, the expected steps are 60, 120, 180.
        for (TimeValue s : starts)
            if (s > 0) expected.push_back(s);
        expected.push_back(duration);
        // Exactly as many steps are taken as landings are expected, and the lists are compared
        // whole: one skipped or repeated frame shifts all that follow and shows in the output.
        for (size_t i = 0; i < expected.size(); ++i) {
            MCDoAction(mc, kMCActionStep, Value(1));
            got.push_back(Now());
        }
        EXPECT_EQ(expected, got);
        // Past the end: a looping movie wraps to the start; the others stay.
        MCDoAction(mc, kMCActionStep, Value(0));  // 0 counts as 1
        EXPECT_EQ(c.looping && !c.palindrome ? 0 : duration, Now());
        // Backwards from the end: every frame start before it, then 0.
        SetMovieTimeValue(movie, duration);
        expected.clear();
        got.clear();
        for (auto it = starts.rbegin(); it != starts.rend(); ++it)
            if (*it < duration) expected.push_back(*it);
        // A movie whose first frame starts after 0 has one more landing, the movie's start. When a
        // frame starts at 0 the loop has already added it, and a second 0 would be wrong.
        if (expected.back() != 0) expected.push_back(0);
        for (size_t i = 0; i < expected.size(); ++i) {
            MCDoAction(mc, kMCActionStep, Value(-1));
            got.push_back(Now());
        }
        EXPECT_EQ(expected, got);
        MCDoAction(mc, kMCActionStep, Value(-1));
        EXPECT_EQ(c.looping && !c.palindrome ? duration : 0, Now());
        // Steps of several frames at once, and a step stops a playing movie.
        SetMovieTimeValue(movie, 0);
        // The rate is set on the movie directly, so the step has to stop a movie that the
        // controller was not told to play.
        SetMovieRate(movie, 0x10000);
        MCDoAction(mc, kMCActionStep, Value(3));
        EXPECT_EQ(0, GetMovieRate(movie));
        // From 0, three steps land on starts[1], starts[2], starts[3] when a frame starts at 0.
        // When the first frame starts later, that frame is itself the first landing, so the third
        // is starts[2].
        EXPECT_EQ(starts[0] > 0 ? starts[2] : starts[3], Now());
        CloseComponent(mc);
        // Cleared so that the next pass, or TearDown after the last one, does not meet a closed
        // controller.
        mc = nullptr;
        DisposeMovie(movie);
        movie = nullptr;
    }
}

TEST_F(StdPlay, SoundOnlyMovieStepsAQuarterSecond) {
    Open("sound", "pcm_s16le");
    // There are no frames to land on, so the step is a fixed length: at a scale of 600 it is 150
    // units. The maximum keeps a scale below 4 from giving a step of 0.
    const TimeValue quarter = std::max<TimeValue>(1, GetMovieTimeScale(movie) / 4);
    const TimeValue duration = GetMovieDuration(movie);
    MCDoAction(mc, kMCActionStep, Value(1));
    // A sound shorter than a quarter second ends the step at its duration.
    EXPECT_EQ(std::min(quarter, duration), Now());
    MCDoAction(mc, kMCActionStep, Value(-1));
    EXPECT_EQ(0, Now());
}

TEST_F(StdPlay, PlayToTheEndIsHeardOnceAtTheDuration) {
    Open("video", "raw10");
    const TimeValue duration = GetMovieDuration(movie);
    // ffprobe's end: the last packet's start and duration.
    const Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    std::ifstream packets(TestDataPath("/video/raw10.packets.csv"));
    // Only the last line that is not empty is kept, so a blank line at the end of the list does no
    // harm.
    std::string line, last;
    while (std::getline(packets, line))
        if (!line.empty()) last = line;
    // stoll stops at the first character that is not part of the number, so the first call reads
    // the start and the second the field after the comma. A line beginning 4500,500 gives an end
    // of 5000.
    const SInt64 end = std::stoll(last) + std::stoll(last.substr(last.find(',') + 1));
    ASSERT_EQ(end * GetMovieTimeScale(movie) / GetMediaTimeScale(media), duration);
    MCDoAction(mc, kMCActionPlay, Value(1));         // 1: the preferred rate
    EXPECT_EQ(GetMoviePreferredRate(movie), GetMovieRate(movie));
    EXPECT_EQ(GetMoviePreferredRate(movie), ControllerRate());
    SInt32 info = 0;
    MCIdle(mc);
    MCGetControllerInfo(mc, &info);
    EXPECT_TRUE(info & kMCInfoIsPlaying);
    // The 30 passes add up to 1500000 on the clock, which has to outlast the movie. The passes
    // left over after the end show that the finish is not heard again.
    for (int i = 0; i < 30; ++i)
        AdvanceAndIdle(mc, 50000);
    EXPECT_EQ(duration, Now());
    EXPECT_EQ(1, heard.CountAfter(kMCActionMovieFinished));
    EXPECT_EQ(0, ControllerRate());  // the controller stopped at the end
    MCGetControllerInfo(mc, &info);
    EXPECT_FALSE(info & kMCInfoIsPlaying);
    // A second play-through starts again from the range start and is heard at its end again.
    MCDoAction(mc, kMCActionPlay, Value(1));
    // Only nearness to the start is asked for, since the movie is already running.
    EXPECT_LT(Now(), duration / 10);
    for (int i = 0; i < 30; ++i)
        AdvanceAndIdle(mc, 50000);
    // The recorder is not emptied between the two plays, so 2 is the total: one for each.
    EXPECT_EQ(2, heard.CountAfter(kMCActionMovieFinished));
}

TEST_F(StdPlay, NegativeTimeGoesToTheStart) {
    Open("video", "raw10");
    SetMovieTimeValue(movie, 500);
    // The time is given in the movie's own scale, so -5 is five movie units before the start and
    // needs no conversion.
    TimeRecord t{Int64ToWide(-5), static_cast<VYTimeScale>(GetMovieTimeScale(movie)), nullptr};
    MCDoAction(mc, kMCActionGoToTime, &t);
    EXPECT_EQ(0, Now());
    TimeRecord past{Int64ToWide(5000), static_cast<VYTimeScale>(GetMovieTimeScale(movie)), nullptr};
    MCDoAction(mc, kMCActionGoToTime, &past);
    EXPECT_LE(Now(), GetMovieDuration(movie));
}

TEST_F(StdPlay, PlayBackwardsAtTheStartJumpsToTheEnd) {
    Open("video", "raw10");
    // Rates are 16.16 fixed point, so -0x10000 is -1.0. The clock is not advanced afterwards,
    // which is why the time can be compared with the duration exactly.
    MCDoAction(mc, kMCActionPlay, Value(-0x10000));
    EXPECT_EQ(GetMovieDuration(movie), Now());
    EXPECT_EQ(-0x10000, GetMovieRate(movie));
}

TEST_F(StdPlay, LoopingMovieGoesRoundAndAPalindromeTurns) {
    Open("video", "raw10");
    const TimeValue duration = GetMovieDuration(movie);
    MCDoAction(mc, kMCActionSetLooping, Value(1));
    MCDoAction(mc, kMCActionPlay, Value(0x10000));
    bool wrapped = false;
    TimeValue before = 0;
    for (int i = 0; i < 40 && !wrapped; ++i) {
        before = Now();
        AdvanceAndIdle(mc, 50000);
        // Idles until the record's posted count is down to 0 before the time is read, so that work
        // still waiting there is not mistaken for a missing wrap.
        IdleUntil(mc, [&] { return RecordOf(mc)->posted.load() == 0; }, 50);
        // The movie plays forwards, so a time lower than the one before the pass can only come
        // from going round the end.
        wrapped = Now() < before;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(0x10000, GetMovieRate(movie));
    // Going round is not finishing: the movie passed its end without the finished action.
    EXPECT_EQ(0, heard.CountAfter(kMCActionMovieFinished));

    MCDoAction(mc, kMCActionSetLoopIsPalindrome, Value(1));
    bool turned = false;
    for (int i = 0; i < 60 && !turned; ++i) {
        AdvanceAndIdle(mc, 50000);
        IdleUntil(mc, [&] { return RecordOf(mc)->posted.load() == 0; }, 50);
        // The turn is recognised by the sign of the movie's rate, not by its time, which may
        // change little around the end.
        turned = GetMovieRate(movie) == -0x10000;
    }
    EXPECT_TRUE(turned);
    EXPECT_EQ(-0x10000, ControllerRate());
    EXPECT_LE(Now(), duration);
    SInt32 info = 0;
    MCGetControllerInfo(mc, &info);
    // The mask leaves out the other info bits, so only the two loop flags are compared.
    EXPECT_EQ(kMCInfoIsLooping | kMCInfoIsInPalindrome, info & (kMCInfoIsLooping | kMCInfoIsInPalindrome));
}

TEST_F(StdPlay, ActionsOtherComponentsRelyOn) {
    Open("video", "raw10");
    // The cases share one controller and run in order, each set followed at once by its get. The
    // last one leaves the movie stopped for the checks after the loop.
    struct Case {
        SInt16 set;
        intptr_t value;
        SInt16 get;
        intptr_t expected;  // read through a value of the get's width
    } cases[] = {
        {kMCActionSetVolume, 0x80, kMCActionGetVolume, 0x80},
        {kMCActionSetVolume, -0x40, kMCActionGetVolume, -0x40},
        {kMCActionSetLooping, 1, kMCActionGetLooping, 1},
        {kMCActionSetLooping, 0, kMCActionGetLooping, 0},
        {kMCActionSetLoopIsPalindrome, 1, kMCActionGetLoopIsPalindrome, 1},
        {kMCActionSetPlaySelection, 1, kMCActionGetPlaySelection, 1},
        {kMCActionSetPlaySelection, 0, kMCActionGetPlaySelection, 0},
        {kMCActionSetFlags, 0x61, kMCActionGetFlags, 0x61},
        {kMCActionSetPlayEveryFrame, 0, kMCActionGetPlayEveryFrame, 0},
        {kMCActionPlay, 0x8000, kMCActionGetPlayRate, 0x8000},
        {kMCActionPlay, 0, kMCActionGetPlayRate, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, MCDoAction(mc, c.set, Value(c.value))) << c.set;
        // Filled with a pattern because some gets write fewer than four bytes. A looping get that
        // writes the byte 1 leaves 0x7701 on a little-endian machine, so the answer must be read
        // at its own width.
        SInt32 out = 0x7777;
        MCDoAction(mc, c.get, &out);
        intptr_t got = out;
        // Read as a signed 16-bit value to keep the sign: -0x40 is stored as 0xFFC0, which would
        // read as 65472 in the wider variable.
        if (c.get == kMCActionGetVolume) got = *reinterpret_cast<SInt16*>(&out);
        else if (c.get != kMCActionGetFlags && c.get != kMCActionGetPlayRate) got = *reinterpret_cast<UInt8*>(&out);
        EXPECT_EQ(c.expected, got) << c.set << " " << c.value;
    }
    // The last volume set in the table also reached the movie, negative sign included.
    EXPECT_EQ(-0x40, GetMovieVolume(movie));
    // 52 without drag services keeps dragging off and answers 1; 55 prerolls, then plays.
    EXPECT_EQ(1, MCDoAction(mc, kMCActionSetDragEnabled, Value(1)));
    // Starts as true, so the false expected below must have been written by the action.
    Boolean drag = true;
    MCDoAction(mc, kMCActionGetDragEnabled, &drag);
    EXPECT_FALSE(drag);
    PlayAndWaitForIt(0x10000);
    EXPECT_EQ(1, heard.CountAfter(kMCActionPrePrerollCompleted));
    EXPECT_EQ(0x10000, ControllerRate());
    // 18: stop and step.
    MCDoAction(mc, kMCActionStep, Value(1));
    EXPECT_EQ(0, GetMovieRate(movie));
    EXPECT_EQ(0, ControllerRate());
}

TEST_F(StdPlay, PlayEveryFrameStepsTheFramesItself) {
    Open("video", "raw10");
    MCDoAction(mc, kMCActionSetPlayEveryFrame, Value(1));
    MCDoAction(mc, kMCActionPlay, Value(0x10000));
    EXPECT_EQ(0, GetMovieRate(movie));  // the idle work steps the frames
    EXPECT_EQ(0x10000, ControllerRate());
    std::vector<TimeValue> seen;
    // The steps follow the tick count (a frame of 0.1 s every 6 ticks).
    for (int i = 0; i < 400 && seen.size() < 4; ++i) {
        AdvanceAndIdle(mc, 20000);
        // The hand clock does not drive the tick count, so real time has to pass as well for the
        // next frame to fall due.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Repeated times are dropped, so the list holds one entry for each move.
        if (seen.empty() || seen.back() != Now()) seen.push_back(Now());
    }
    // The loop aims for four times but three are enough, which leaves room for a slow machine.
    ASSERT_GE(seen.size(), 3u);
    const std::vector<TimeValue> starts = FrameStarts("raw10");
    for (TimeValue t : seen)
        EXPECT_NE(std::find(starts.begin(), starts.end(), t), starts.end()) << t;
}

TEST_F(StdPlay, PlayabilityDropPausesAndRecoveryResumesAtTheSameRate) {
    Open("video", "raw10");
    // Half speed (0x8000 is 0.5), so a recovery that fell back on normal speed would be noticed.
    MCDoAction(mc, kMCActionPlay, Value(0x8000));
    ASSERT_EQ(0x8000, GetMovieRate(movie));
    VYSetMovieLoadStates(movie, 100000, 5000, -1);
    AdvanceAndIdle(mc, 300000);  // past the next playability check
    EXPECT_EQ(0, GetMovieRate(movie));
    EXPECT_EQ(1, RecordOf(mc)->waitingForPlayable);
    // The second number is all that differs from the call that paused the movie: at 5000 it stops,
    // at 10000 it may go on.
    VYSetMovieLoadStates(movie, 100000, 10000, -1);
    AdvanceAndIdle(mc, 300000);
    ASSERT_TRUE(IdleUntil(mc, [&] { return GetMovieRate(movie) == 0x8000; }));
    EXPECT_EQ(0, RecordOf(mc)->waitingForPlayable);
}

TEST_F(StdPlay, AutoplayPlaysAMovieReadyForItAndWaitsForOneThatIsNot) {
    Open("video", "raw10");
    MCDoAction(mc, kMCActionAutoPlay, Value(0x10000));
    ASSERT_TRUE(IdleUntil(mc, [&] { return GetMovieRate(movie) == 0x10000; }));
    MCDoAction(mc, kMCActionPlay, nullptr);
    SetMovieTimeValue(movie, 0);

    // The same numbers let a paused movie resume in the test above, but they are not enough for
    // autoplay, which goes on waiting.
    VYSetMovieLoadStates(movie, 100000, 10000, -1);
    MCDoAction(mc, kMCActionAutoPlay, Value(0x10000));
    EXPECT_EQ(1, RecordOf(mc)->autoPlayPending);
    AdvanceAndIdle(mc, 600000);
    EXPECT_EQ(0, GetMovieRate(movie));
    MCDoAction(mc, kMCActionPlay, nullptr);  // a stop cancels the wait
    EXPECT_EQ(0, RecordOf(mc)->autoPlayPending);
    EXPECT_EQ(0, RecordOf(mc)->autoPlayMode);
}

TEST_F(StdPlay, LoadingMovieGoesNoFurtherThanItsLoadedPart) {
    // Open is not used here because the load states must be in place before MCSetMovie, which
    // takes the loaded time from them.
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/video/raw10.mov").c_str(), 0));
    VYSetMovieLoadStates(movie, 20000, 20000, 300);
    mc = OpenStandardController();
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    EXPECT_EQ(1, RecordOf(mc)->timeTableNeeded);
    EXPECT_EQ(300, RecordOf(mc)->loadedTime);
    // Times beyond the loaded 300 units are cut to 300, which is itself allowed; 299 is kept as it
    // is and -5 becomes 0.
    struct Case {
        SInt64 to;
        TimeValue lands;
    } cases[] = {{800, 300}, {300, 300}, {299, 299}, {-5, 0}};
    for (const Case& c : cases) {
        TimeRecord t{Int64ToWide(c.to), static_cast<VYTimeScale>(GetMovieTimeScale(movie)), nullptr};
        MCDoAction(mc, kMCActionGoToTime, &t);
        EXPECT_EQ(c.lands, Now()) << c.to;
    }
    TimeRecord t{Int64ToWide(100), static_cast<VYTimeScale>(GetMovieTimeScale(movie)), nullptr};
    MCDoAction(mc, kMCActionGoToTime, &t);
    EXPECT_EQ(100, Now());
}

TEST_F(StdPlay, WhenTheControllerAsksForIdleTime) {
    Open("video", "raw10");
    IdleManager im = nullptr;
    ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &im));
    MCSetIdleManager(mc, im);
    // Reads the time the controller last asked for. Each use below follows a call that makes the
    // controller schedule again.
    auto next = [&] {
        TimeRecord tr{};
        VYIdleManagerGetNextIdleTime(im, &tr);
        return WideToInt64(tr.value);
    };
    MCDoAction(mc, kMCActionSetLooping, Value(0));  // any action reschedules
    EXPECT_EQ(kIdleManagerNever, next());          // a hidden bar without a time table
    MCDoAction(mc, kMCActionPauseToBuffer, Value(0x10000));
    const SInt64 at = next();
    EXPECT_NE(kIdleManagerNever, at);  // the next autoplay check
    EXPECT_LE(at, VYIdleManagerNow() + 1000);
    MCDoAction(mc, kMCActionPlay, nullptr);
    // Targeted by another component without the capability: always now.
    ComponentSetTarget(mc, reinterpret_cast<ComponentInstance>(0x1));
    EXPECT_LE(next(), VYIdleManagerNow());
    // The capability is passed both as the mask of bits to change and as their new value, which
    // turns it on and leaves the others alone.
    MCSetControllerCapabilities(mc, kMCCapabilityIdleWhenTargeted, kMCCapabilityIdleWhenTargeted);
    EXPECT_EQ(kIdleManagerNever, next());
    ComponentSetTarget(mc, nullptr);
    // The controller outlives this test body and is closed in TearDown, so it must let go of the
    // idle manager before that is disposed of.
    MCSetIdleManager(mc, nullptr);
    VYIdleManagerDispose(im);
}

TEST_F(StdPlay, HostIdleLoopGivesTheMoviesControllerItsTime) {
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/video/raw10.mov").c_str(), 0));
    // NewMovieController also ties the controller to the movie, which is how the host's idle loop
    // finds it; the tests using Open call the controller directly.
    mc = NewMovieController(movie, nullptr, kMCCreateNotVisible);
    ASSERT_NE(nullptr, mc);
    EXPECT_EQ(mc, VYGetMovieController(movie));
    ActionRecorder idles;
    idles.Attach(mc, kMCNotifyBefore);
    idles.heard.clear();
    VYIdleLoopTask();
    EXPECT_EQ(0u, idles.heard.size());  // a hidden bar and nothing waiting: never
    MCDoAction(mc, kMCActionPauseToBuffer, reinterpret_cast<void*>(0x10000));
    // Setting the action above is itself heard by the recorder, so it is emptied again to leave
    // only what the idle loop sends.
    idles.heard.clear();
    VYIdleLoopTask();  // the autoplay check is due now
    ASSERT_FALSE(idles.heard.empty());
    EXPECT_EQ(kMCActionIdle, idles.heard.front().action);
    DisposeMovieController(mc);
    mc = nullptr;
    // Disposing of the controller has to undo the movie's link to it, or the idle loop would reach
    // a closed one.
    EXPECT_EQ(nullptr, VYGetMovieController(movie));
}

}  // namespace
