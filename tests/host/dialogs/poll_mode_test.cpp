// Poll mode of the scripted input: the mouse and keys a tracking loop reads, one sample a pass, the
// poll form of a script that writes the samples, and VYTrackStillDown over the queue and the samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/threads/time.h"

namespace {

class PollMode : public ::testing::Test {
  protected:
    void SetUp() override {
        FlushEvents(kEveryEvent, 0);
        VYSetManualTickCount(true, 100);
    }
    void TearDown() override {
        VYEndPollMode();
        FlushEvents(kEveryEvent, 0);
        // Leave the button up for the next test.
        VYPostEvent(EventRecord{kMouseUp, 0, 0, Point{0, 0}, 0});
        GetNextEvent(EventMaskOf(kMouseUp), nullptr);
        VYSetCurrentKeyModifiers(0);
        VYSetManualTickCount(false, 0);
    }
    static std::vector<VYPollSample> Parse(const char* text) {
        std::vector<VYPollSample> s;
        std::string error;
        EXPECT_EQ(kErrNone, VYParsePollScript(text, &s, &error)) << error;
        return s;
    }
    static bool ShiftInKeys() {
        KeyMap keys{};
        GetKeys(keys);
        return VYIsKeyInMap(keys, kVYKeyCodeShift);
    }
};

// A pass that reads the button, the mouse and the keys once each moves on by one sample; a second
// read of the same kind in a pass takes the next one.
TEST_F(PollMode, EachKindOfCallReadsASampleOnce) {
    const std::vector<VYPollSample> s = Parse("down 10 20\ndrag 30 40 shift\nticks 5\nup 50 60\n");
    ASSERT_EQ(4u, s.size());
    VYSetPollSamples(s.data(), s.size());
    struct Pass {
        bool down;
        Point where;  // {v, h}
        bool shift;
        UInt32 tick;
    } expected[] = {
        {true, {20, 10}, false, 100},
        {true, {40, 30}, true, 100},
        {true, {40, 30}, false, 105},
        {false, {60, 50}, false, 105},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool down = StillDown();
        Point at{};
        GetMouse(&at);
        EXPECT_EQ(expected[i].down, down);
        EXPECT_EQ(expected[i].where.h, at.h);
        EXPECT_EQ(expected[i].where.v, at.v);
        EXPECT_EQ(expected[i].shift, ShiftInKeys());
        EXPECT_EQ(expected[i].tick, TickCount());
        EXPECT_EQ(i + 1, VYPollSamplesTaken());
    }
    // Spent: the button reads up, the mouse stays where the last sample left it.
    EXPECT_FALSE(StillDown());
    EXPECT_FALSE(Button());
    EXPECT_FALSE(WaitMouseUp());
    Point at{};
    GetMouse(&at);
    EXPECT_EQ(50, at.h);
    EXPECT_EQ(4u, VYPollSamplesTaken());
}

TEST_F(PollMode, SecondReadOfAKindTakesTheNextSample) {
    const std::vector<VYPollSample> s = Parse("drag 1 1\ndrag 2 2\nup\n");
    VYSetPollSamples(s.data(), s.size());
    EXPECT_TRUE(Button());
    EXPECT_TRUE(StillDown());  // the second sample
    EXPECT_EQ(2u, VYPollSamplesTaken());
    Point at{};
    GetMouse(&at);  // reads that same sample
    EXPECT_EQ(2, at.h);
    EXPECT_FALSE(WaitMouseUp());  // the release
    EXPECT_EQ(3u, VYPollSamplesTaken());
}

// The button held for N polls, and the samples poll N and hold write.
TEST_F(PollMode, ScriptFormWritesOneSampleAStep) {
    struct Case {
        const char* script;
        size_t samples;
        size_t heldPolls;  // StillDown answers true this many times before false
    } cases[] = {
        {"down 5 5\npoll 50\nup\n", 52, 51},
        {"drag 5 5\n# no release: spent\npoll 2\n", 3, 3},
        {"down 5 5\nhold shift\npoll 0\nticks 3\nup\n", 4, 3},
        {"", 0, 0},
        {"up\ndown 1 1\n", 2, 0},  // the loop ends at the first release
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::vector<VYPollSample> s = Parse(c.script);
        EXPECT_EQ(c.samples, s.size());
        VYSetPollSamples(s.data(), s.size());
        size_t held = 0;
        while (StillDown() && held < 1000)
            ++held;
        EXPECT_EQ(c.heldPolls, held);
    }
    const std::vector<VYPollSample> s = Parse("down 5 5 option\nhold shift\npoll 2\ndrag 6 6 cmd\nhold none\n");
    ASSERT_EQ(6u, s.size());
    const UInt32 mods[] = {kOptionKeyModifier, kShiftKeyModifier, kShiftKeyModifier, kShiftKeyModifier,
                           kShiftKeyModifier | kCmdKeyModifier, 0};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(mods[i], s[i].modifiers) << i;
}

TEST_F(PollMode, ScriptErrorsNameTheLine) {
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"down 1 1\nkey a\n", "line 2: \"key\" is not a step of a poll script"},
        {"down item 3\n", "line 1: a poll script's points are global: no \"item\""},
        {"poll\n", "line 1: \"poll N\" is wanted (0 to 32767)"},
        {"poll 40000\n", "line 1: \"poll N\" is wanted (0 to 32767)"},
        {"drag 1\n", "line 1: a point or \"item N\" is wanted after \"drag\""},
        {"ok\n", "line 1: \"ok\" is not a step of a poll script"},
        {"poll 32767\npoll 32767\npoll 32767\npoll 1699\ndown 1 1\n", "line 5: more than 100000 samples"},
    };
    for (const Case& c : cases) {
        std::vector<VYPollSample> s;
        std::string error;
        EXPECT_EQ(kErrParam, VYParsePollScript(c.script, &s, &error)) << c.script;
        EXPECT_EQ(c.error, error);
    }
    // poll N belongs to the poll form only.
    VYDialogScript* script = nullptr;
    std::string error;
    EXPECT_EQ(kErrParam, VYParseDialogScript("poll 3\n", &script, &error));
    EXPECT_EQ("line 1: unknown step \"poll\"", error);
}

// Without poll mode a tracking loop follows the queue: the moves in order, a release ends it, and
// headless an empty queue reads as the button up (nothing more can come).
TEST_F(PollMode, TrackingWithoutPollModeFollowsTheQueue) {
    ASSERT_TRUE(VYPostEvent(EventRecord{kMouseDown, 0, 0, Point{1, 1}, 0}));
    ASSERT_TRUE(GetNextEvent(EventMaskOf(kMouseDown), nullptr));
    ASSERT_TRUE(VYPostEvent(EventRecord{kNullEvent, 0, 0, Point{2, 2}, 0}));
    ASSERT_TRUE(VYPostEvent(EventRecord{kNullEvent, 0, 0, Point{3, 3}, 0}));
    ASSERT_TRUE(VYPostEvent(EventRecord{kMouseUp, 0, 0, Point{4, 4}, 0}));
    std::vector<SInt16> seen;
    while (VYTrackStillDown()) {
        Point at{};
        GetGlobalMouse(&at);
        seen.push_back(at.h);
    }
    EXPECT_EQ((std::vector<SInt16>{2, 3}), seen);
    EXPECT_FALSE(Button());

    // Held with nothing queued: headless, the loop ends.
    ASSERT_TRUE(VYPostEvent(EventRecord{kMouseDown, 0, 0, Point{1, 1}, 0}));
    ASSERT_TRUE(GetNextEvent(EventMaskOf(kMouseDown), nullptr));
    EXPECT_TRUE(Button());
    EXPECT_FALSE(VYTrackStillDown());

    // In poll mode the samples answer, not the queue; ending it returns to the queue.
    const std::vector<VYPollSample> s = Parse("drag 9 9\n");
    VYSetPollSamples(s.data(), s.size());
    EXPECT_TRUE(VYInPollMode());
    EXPECT_TRUE(VYTrackStillDown());
    EXPECT_FALSE(VYTrackStillDown());
    VYEndPollMode();
    EXPECT_FALSE(VYInPollMode());
}

}  // namespace
