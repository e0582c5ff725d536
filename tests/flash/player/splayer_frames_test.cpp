// The player's frames and view through the headless player and the recording display: the level-0
// start, frame names, calling a frame, the frame timer, asset movies, the stuck-script check, and
// the camera, zoom, pan and quality with the arguments the display receives.
#include <gtest/gtest.h>

#include "flash/core/engine_clock.h"
#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using testing::ReadMovieFile;

// The search starts and ends at position 0, so an entry matches only when it begins with the
// prefix: "DoActions" finds "DoActions(0) [163,177]". An empty log gives false.
bool Contains(const std::vector<std::string>& log, const std::string& prefix) {
    for (const std::string& l : log) {
        if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// Members are built in declaration order, so the player exists before the display takes its
// address, and the display is destroyed first. The whole movie is pushed but PushDataComplete is
// not called, so the tests begin with the timeline still at frame -1. The last Take drops what the
// set-up logged.
struct Fixture {
    explicit Fixture(const char* name = "frames.swf") : display(&player) {
        const auto b = ReadMovieFile(name);
        movie = player.Level0();
        movie->PushDataBuf(b.data(), static_cast<long>(b.size()));
        display.Take();
    }
    HeadlessPlayer player;
    RecordingDisplay display;
    ScriptPlayer* movie = nullptr;
};

// ---- The level-0 start ----

TEST(FlashPlayerStart, StartsOnceFrameZeroIsBuilt) {
    HeadlessPlayer p;
    RecordingDisplay d(&p);
    p.ClearScript();
    // ClearScript logs a camera and an update of its own; dropping them here leaves the first
    // piece's log with only its own lines.
    d.Take();
    const auto b = ReadMovieFile("frames.swf");
    ScriptPlayer* m = p.Level0();
    const auto truths = testing::ReadMovieTruths();
    const long frame0 = testing::TruthOf(truths, "frames.swf").showFrameEnds[0];
    long at = 0;
    // Pieces before frame 0 is complete: each ends with the camera and no start.
    while (at + 20 < frame0) {
        m->PushDataBuf(b.data() + at, 20);
        at += 20;
        m->PushDataComplete();
        const auto log = d.Take();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[log.size() - 2].rfind("SetCamera", 0), 0u) << at;
        EXPECT_EQ(log.back(), "CheckUpdate");
        EXPECT_FALSE(Contains(log, "StartTimer"));
        EXPECT_EQ(p.started, 0);
    }
    m->PushDataBuf(b.data() + at, frame0 - at);
    at = frame0;
    m->PushDataComplete();
    const auto log = d.Take();
    EXPECT_EQ(p.started, 1);
    EXPECT_EQ(p.running, 1);
    ASSERT_GE(log.size(), 4u);
    // The final four lines are counted from the back, since earlier ones are not fixed. Their
    // order matters: the timer starts before frame 0's actions run, and the camera and the update
    // follow the actions.
    EXPECT_EQ(log[log.size() - 4], "StartTimer");
    EXPECT_EQ(log[log.size() - 3], "DoActions(0) [52,66]");
    EXPECT_EQ(log[log.size() - 2], "SetCamera (0,0)-(11000,8000) in (0,0)-(550,400) quality 2 mode 0 animating 1");
    EXPECT_EQ(log.back(), "CheckUpdate");
    // Once started, pushes start nothing and set no camera.
    m->PushDataBuf(b.data() + at, static_cast<long>(b.size()) - at);
    m->PushDataComplete();
    EXPECT_TRUE(d.Take().empty());
    // A movie on another level is not the player's start.
    ScriptPlayer* other = p.FindMovie(static_cast<int>(p.OpenLayer(3)->layerDepth));
    other->PushDataBuf(b.data(), static_cast<long>(b.size()));
    other->PushDataComplete();
    EXPECT_TRUE(d.Take().empty());
}

// A movie of one frame starts with the camera's animating flag at 0, whatever autoQuality is,
// while the longer movie above starts with 1. Only the rise in quality depends on autoQuality.
TEST(FlashPlayerStart, OneFrameMovieUnderAutomaticQualityGoesHigh) {
    for (int autoQuality : {1, 0}) {
        HeadlessPlayer p;
        RecordingDisplay d(&p);
        p.autoQuality = autoQuality;
        // A new player already has quality 2, so it is lowered first; otherwise the rise to 2
        // would not show.
        p.quality = 0;
        const auto b = ReadMovieFile("loop1.swf");
        p.Level0()->PushDataBuf(b.data(), static_cast<long>(b.size()));
        p.Level0()->PushDataComplete();
        EXPECT_EQ(p.started, 1);
        EXPECT_EQ(p.quality, autoQuality ? 2 : 0);
        EXPECT_EQ(d.cameraAnimating, 0);
    }
}

// ---- Frame names and frames ----

TEST(FlashPlayerFrames, ResolveFrameNum) {
    Fixture f;
    ASSERT_NE(f.movie->rootObject, nullptr);
    SObject* a = f.player.PlaceObject(f.movie->rootObject, 1, "a", kVYCharSprite);
    ASSERT_NE(a, nullptr);
    // The clip plays a copy of the main timeline's tags.
    ScriptThread* clip = a->thread;
    // These fields are set together so that the clip's thread reads the same tags as level 0.
    // Labels and numbers then resolve alike on both, and only the returned timeline tells
    // "/a:five" from "FIVE".
    clip->movie = f.movie;
    clip->data = f.movie->data;
    clip->startOfTags = f.movie->startOfTags;
    clip->position = f.movie->startOfTags;
    clip->dataLength = f.movie->dataLength;
    // A null target means the spec must fail; the frame is then left unchecked.
    struct Case {
        const char* spec;
        ScriptThread* target;
        int frame;
    };
    // Numbers in a spec count from 1 and results from 0, so "12" gives 11 and "0" fails. Signed
    // numbers are relative to the current frame, here -1: "+3" gives 2, while "-1" would give -2
    // and fails. Labels ignore case and leading blanks are skipped. The oversized number stops at
    // 2147483647, less one, and is not limited to the movie's length.
    const Case cases[] = {
        {"12", f.movie, 11},        {"+3", f.movie, 2},       {"-1", nullptr, -1},
        {"intro", f.movie, 0},      {"FIVE", f.movie, 5},     {"/a:5", clip, 4},
        {"/a:five", clip, 5},       {"_level0:intro", f.movie, 0}, {" \t7", f.movie, 6},
        {"0", nullptr, -1},         {"nolabel", nullptr, -1}, {"/missing:3", nullptr, -1},
        {"99999999999", f.movie, 2147483646},
    };
    for (const Case& c : cases) {
        // No case expects 123, so a call that returns the right timeline without writing the frame
        // is still caught.
        int frame = 123;
        EXPECT_EQ(f.player.ResolveFrameNum(c.spec, nullptr, &frame), c.target) << c.spec;
        if (c.target) {
            EXPECT_EQ(frame, c.frame) << c.spec;
        }
    }
}

TEST(FlashPlayerFrames, CallFrameRunsEveryBlockOfTheFrame) {
    Fixture f;
    EXPECT_EQ(f.player.CallFrame(f.movie, 3), 1);
    // The frame's second block plays the root: the host is told.
    const std::vector<std::string> want = {"DoActions(0) [127,142] [144,146]", "HostAction 1025 65536 performed",
                                           "UpdateScreen"};
    EXPECT_EQ(f.display.Take(), want);
    EXPECT_EQ(f.movie->currentFrame, -1);  // the timeline did not move
    // A frame number out of reach, too high or negative, returns 0 and logs nothing.
    EXPECT_EQ(f.player.CallFrame(f.movie, 20), 0);
    EXPECT_EQ(f.player.CallFrame(f.movie, -1), 0);
    EXPECT_TRUE(f.display.Take().empty());
}

TEST(FlashPlayerFrames, GotoFrameSeeksAndRuns) {
    Fixture f;
    EXPECT_EQ(f.player.GotoFrame(5), 1);
    EXPECT_EQ(f.movie->currentFrame, 5);
    EXPECT_EQ(f.movie->playing, 0);
    const auto log = f.display.Take();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "DoActions(0) [163,177]");
    EXPECT_EQ(log.back(), "CheckUpdate");
    f.player.actionDepth = 1;  // inside actions: nothing runs
    f.player.GotoFrame(6);
    // Only the absence of actions is checked, as the seek itself may still log other lines.
    EXPECT_FALSE(Contains(f.display.Take(), "DoActions"));
}

// Both calls act only on a change of state: the second Run and the second Suspend add no line.
TEST(FlashPlayerFrames, RunAndSuspend) {
    HeadlessPlayer p;
    RecordingDisplay d(&p);
    p.Run();
    p.Run();
    p.Suspend();
    p.Suspend();
    const std::vector<std::string> want = {"StartTimer", "StopTimer"};
    EXPECT_EQ(d.Take(), want);
    EXPECT_EQ(p.running, 0);
}

// The clock reads the test's own variable through this pointer, so adding to that variable moves
// the time at once.
uint32_t StepTicks(void* data) { return *static_cast<uint32_t*>(data); }

TEST(FlashPlayerFrames, ScriptStuckAfterFifteenSeconds) {
    uint32_t ticks = 6000;
    EngineTickScope clock(StepTicks, &ticks);
    HeadlessPlayer p;
    p.actionStartTime = GetTime();
    ticks += 937;  // 14,992 GetTime units; one tick more passes 15,000
    p.CheckScriptStuck();
    EXPECT_EQ(p.scriptAborted, 0);
    // A tick is 16 units, so 938 ticks make 15,008 and the limit is passed from here on. Each of
    // the next two zero results is therefore due to its flag alone, which the last check confirms
    // with both flags cleared.
    ticks += 1;
    p.loadingLibrary = 1;
    p.CheckScriptStuck();
    EXPECT_EQ(p.scriptAborted, 0);
    p.loadingLibrary = 0;
    p.suppressStuckCheck = 1;  // as while the global object is built
    p.CheckScriptStuck();
    EXPECT_EQ(p.scriptAborted, 0);
    p.suppressStuckCheck = 0;
    p.CheckScriptStuck();
    EXPECT_EQ(p.scriptAborted, 1);
}

TEST(FlashPlayerFrames, AssetMovies) {
    HeadlessPlayer p;
    RecordingDisplay d(&p);
    // LoadAssets returns the asset movie's number, counted from 0 apart from the player's layers.
    // The "_level0" in the log carries that number, although the player has a level 0 of its own.
    EXPECT_EQ(p.LoadAssets("lib.swf"), 0);
    EXPECT_EQ(p.LoadAssets("other.swf"), 1);
    const std::vector<std::string> want = {"GetURL lib.swf _level0 0x100", "GetURL other.swf _level1 0x100"};
    EXPECT_EQ(d.Take(), want);
    ScriptPlayer* a = p.OpenAssetPlayer(0);
    ScriptPlayer* b = p.OpenAssetPlayer(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Asking again for an open asset number returns the same player instead of making a second
    // one.
    EXPECT_EQ(p.OpenAssetPlayer(0), a);
    EXPECT_EQ(a->assetsOnly, 1);
    a->url = CreateStr("http://host/Movies/LIB.swf");
    EXPECT_EQ(p.FindAssetPlayer(1), b);
    EXPECT_EQ(p.FindAssetPlayer(7), nullptr);
    // The lookup by URL compares the whole string without case, path included, so "lib2.swf" below
    // finds nothing.
    EXPECT_EQ(p.FindAssetPlayer("HTTP://host/movies/lib.SWF"), a);
    EXPECT_EQ(p.FindAssetPlayer("http://host/movies/lib2.swf"), nullptr);
}

TEST(FlashPlayerFrames, FreeBufferReachesTheDisplay) {
    HeadlessPlayer p;
    RecordingDisplay d(&p);
    p.FreeBuffer();
    EXPECT_EQ(d.Take(), std::vector<std::string>{"FreeBuffer"});
}

// ---- Camera, zoom and pan ----

struct Rect {
    // The x range comes first, then the y range, unlike SetZoomRect, which takes left, top, right,
    // bottom.
    int32_t xmin, xmax, ymin, ymax;
};

// Within `slack` twips: the visible area comes back through the inverse of a camera whose scale
// (1/20) 16.16 cannot hold exactly.
void ExpectRect(const SRECT& r, Rect want, const char* what, int slack = 0) {
    // A slack of 0 demands equality. One twentieth in 16.16 is 65536 / 20 = 3276.8, which has to
    // be rounded, so areas derived through the camera need a few twips.
    EXPECT_NEAR(r.xmin, want.xmin, slack) << what;
    EXPECT_NEAR(r.xmax, want.xmax, slack) << what;
    EXPECT_NEAR(r.ymin, want.ymin, slack) << what;
    EXPECT_NEAR(r.ymax, want.ymax, slack) << what;
}

TEST(FlashPlayerCamera, ZoomInAndOut) {
    Fixture f;
    // The percentage is the share of the view that stays visible, so smaller numbers go closer.
    // Half of 11000 x 8000 is 5500 x 4000, centred on (5500, 4000).
    f.player.Zoom(50);
    ExpectRect(f.player.zoomRect, {2750, 8250, 2000, 6000}, "50 percent", 2);
    ExpectRect(f.display.cameraSource, {2750, 8250, 2000, 6000}, "camera", 2);
    ExpectRect(f.display.cameraClient, {0, 550, 0, 400}, "client");
    EXPECT_EQ(f.display.Take().back(), "CheckUpdate");
    f.player.Zoom(200);
    // An empty zoomRect stands for no zoom; the whole frame is not stored as a rectangle of its
    // own.
    EXPECT_TRUE(RectIsEmpty(&f.player.zoomRect));
    ExpectRect(f.display.cameraSource, {0, 11000, 0, 8000}, "200 percent: the whole frame");
    f.player.Zoom(50);
    f.player.Zoom(0);  // Home
    EXPECT_TRUE(RectIsEmpty(&f.player.zoomRect));
}

TEST(FlashPlayerCamera, ZoomNearACornerShiftsInside) {
    Fixture f;
    f.player.Zoom(SPOINT{2000, 1000}, SPOINT{100, 7900});
    // Centred on (100, 7900), the area would span -900 to 1100 and 7400 to 8400. It is moved by
    // 900 and -400 rather than cut, so its size is kept.
    ExpectRect(f.player.zoomRect, {0, 2000, 7000, 8000}, "bottom left");
    f.player.Zoom(SPOINT{2000, 1000}, SPOINT{10990, 10});
    ExpectRect(f.player.zoomRect, {9000, 11000, 0, 1000}, "top right");
    // Never closer than a twip per device unit: the client is 550 x 400.
    f.player.Zoom(SPOINT{10, 10}, SPOINT{5000, 4000});
    // The 10 x 10 request grows to 550 x 400 around the same centre: 5000 - 275 = 4725 and 4000 -
    // 200 = 3800.
    ExpectRect(f.player.zoomRect, {4725, 5275, 3800, 4200}, "a twip per unit");
    // A size covering the frame is no zoom.
    f.player.Zoom(SPOINT{20000, 9000}, SPOINT{5000, 4000});
    EXPECT_TRUE(RectIsEmpty(&f.player.zoomRect));
    SRECT r{1000, 3000, 1000, 2000};
    f.player.Zoom(&r);
    // The rectangle is kept as given; its 2 to 1 shape is not fitted to the client's 550 to 400.
    ExpectRect(f.player.zoomRect, {1000, 3000, 1000, 2000}, "rectangle");
}

TEST(FlashPlayerCamera, ZoomFAroundAPoint) {
    Fixture f;
    SPOINT centre{110, 80};  // device: twips (2200, 1600)
    // The factor is 16.16, so 0x8000 is one half and the area is 5500 x 4000. Around (2200, 1600)
    // it would start at (-550, -400), so it is moved to the origin.
    f.player.ZoomF(0x8000, &centre);
    ExpectRect(f.player.zoomRect, {0, 5500, 0, 4000}, "half around a point near the corner", 2);
}

TEST(FlashPlayerCamera, PanClampedAtTheFrame) {
    Fixture f;
    f.player.Pan(10, 10, 0);  // no zoom rectangle: nothing
    EXPECT_TRUE(RectIsEmpty(&f.player.zoomRect));
    EXPECT_TRUE(f.display.Take().empty());
    f.player.Zoom(50);
    f.player.Pan(10, 0, 1);  // 10 percent of 550 = 55 device units = 550 twips
    ExpectRect(f.player.zoomRect, {3300, 8800, 2000, 6000}, "percent", 3);
    // A full 100 percent is 5500 twips across and 4000 down. From 3300 and 2000 that would end at
    // 14300 and 10000, so the area stops at the frame's edges with its size unchanged.
    f.player.Pan(100, 100, 1);
    ExpectRect(f.player.zoomRect, {5500, 11000, 4000, 8000}, "percent, clamped", 3);
    EXPECT_EQ(f.player.zoomRect.xmax, 11000);
    EXPECT_EQ(f.player.zoomRect.ymax, 8000);
    // At this zoom a device unit is 10 twips. The x move of -10000 stops at 0, while the y move of
    // -50 takes 4000 to 3950.
    f.player.Pan(-1000, -5, 0);
    ExpectRect(f.player.zoomRect, {0, 5500, 3950, 7950}, "device units, clamped", 6);
    EXPECT_EQ(f.player.zoomRect.xmin, 0);
    EXPECT_EQ(f.display.Take().back(), "CheckUpdate");
}

TEST(FlashPlayerCamera, SetZoomRectAndZoom100) {
    Fixture f;
    f.player.SetZoomRect(100, 200, 3000, 4000);
    ExpectRect(f.player.zoomRect, {100, 3000, 200, 4000}, "set");
    f.player.scaleMode = 3;
    // A rectangle without width acts like Home: it clears the zoom and also puts scaleMode back to
    // 0.
    f.player.SetZoomRect(500, 0, 500, 100);  // left >= right
    EXPECT_TRUE(RectIsEmpty(&f.player.zoomRect));
    EXPECT_EQ(f.player.scaleMode, 0);

    f.player.SetZoomRect(100, 200, 3000, 4000);
    // The 550 x 400 client holds the whole frame at 20 twips a unit, so actual size needs no
    // rectangle, only scale mode 3.
    f.player.Zoom100();
    EXPECT_TRUE(RectIsEmpty(&f.player.zoomRect));
    EXPECT_EQ(f.player.scaleMode, 3);
    EXPECT_EQ(f.display.cameraScaleMode, 3);
    ExpectRect(f.display.cameraSource, {0, 11000, 0, 8000}, "actual size shows the frame");
    f.player.Home();
    EXPECT_EQ(f.player.scaleMode, 0);

    f.player.scaleMode = 0x1000;
    f.player.client = SRECT{0, 300, 0, 200};
    // With this mode and a client smaller than the frame, Zoom100 sets a rectangle from the top
    // left corner, 300 x 20 by 200 x 20 twips, and keeps the mode.
    f.player.Zoom100();
    ExpectRect(f.player.zoomRect, {0, 6000, 0, 4000}, "one to one");
    ExpectRect(f.display.cameraSource, {0, 6000, 0, 4000}, "one to one camera");
    EXPECT_EQ(f.player.scaleMode, 0x1000);
}

TEST(FlashPlayerCamera, QualityNames) {
    Fixture f;
    f.player.SetQualityStr("autohigh");
    EXPECT_EQ(f.player.quality, 2);
    EXPECT_EQ(f.player.autoQuality, 1);
    EXPECT_EQ(f.player.bestQuality, 0);
    // The name read back does not tell that automatic quality is on.
    EXPECT_STREQ(f.player.GetQualityStr(), "HIGH");
    EXPECT_EQ(f.display.Take().back(), "CheckUpdate");
    // An unknown name changes no setting and logs nothing.
    f.player.SetQualityStr("highest");
    f.player.SetQualityStr("");
    EXPECT_TRUE(f.display.Take().empty());
    EXPECT_EQ(f.player.autoQuality, 1);
    struct Case {
        const char* name;
        int quality, autoQuality, best;
        const char* back;
    };
    const Case cases[] = {
        {"LOW", 0, 0, 0, "LOW"},           {"Medium", 1, 0, 0, "MEDIUM"},       {"high", 2, 0, 0, "HIGH"},
        {"AutoLow", 0, 1, 0, "LOW"},       {"AUTOMEDIUM", 1, 1, 0, "MEDIUM"},   {"BEST", 2, 0, 1, "BEST"},
    };
    // The cases share one player, so each name must also reset the flags left before it: "LOW" has
    // to clear the autoQuality that "autohigh" set. BEST has the same quality number as HIGH and
    // differs by bestQuality, which also turns the camera's animating flag off.
    for (const Case& c : cases) {
        f.player.SetQualityStr(c.name);
        EXPECT_EQ(f.player.quality, c.quality) << c.name;
        EXPECT_EQ(f.player.autoQuality, c.autoQuality) << c.name;
        EXPECT_EQ(f.player.bestQuality, c.best) << c.name;
        EXPECT_STREQ(f.player.GetQualityStr(), c.back) << c.name;
        EXPECT_EQ(f.display.cameraQuality, c.quality) << c.name;
        EXPECT_EQ(f.display.cameraAnimating, c.best ? 0 : 1) << c.name;
    }
}

TEST(FlashPlayerCamera, SetCameraUpdateKinds) {
    Fixture f;
    f.player.SetCamera(1);
    EXPECT_EQ(f.display.Take().back(), "UpdateScreen");
    // With 0 the camera is set and no update follows, hence the single line.
    f.player.SetCamera(0);
    EXPECT_EQ(f.display.Take().size(), 1u);
    f.player.ClearScript();
    const auto log = f.display.Take();
    EXPECT_TRUE(Contains(log, "SetCamera"));
    EXPECT_EQ(log.back(), "CheckUpdate");
    EXPECT_EQ(f.player.Level0()->scriptLength, -1);
    // Emptying level 0 drops its variables, so ClearScript has to set "$version" again.
    ScriptAtom* v = f.player.Level0()->object->FindVariable("$version");
    ASSERT_NE(v, nullptr);
}

}  // namespace
}  // namespace flash
