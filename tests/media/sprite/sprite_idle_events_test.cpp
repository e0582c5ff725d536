// Events a sprite track queues as the movie is tasked (an 'idle' at the track's idle frequency, a
// 'fram' when a sample with frame actions is shown) run their actions through the controller with
// nothing but the movie's task: it calls the handler's idle actions when the handler says it queued
// some. Events the handler delivers while no controller is attached go to no one and are gone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/components/component_properties.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/spritemedia_glue.h"
#include "tests/media/sprite/sprite_track_fixture.h"
#include "tests/support/controller_fixture.h"

using namespace vistrel::test;

namespace {

class IdleEvents : public sprite_test::SpriteKeyTrack {
  protected:
    // Action 0xC02 (visibility) with a 16-bit false, aimed at sprite 1 by its ID.
    void HideSpriteOneUnder(VYAtom parent) {
        VYAtom action = 0;
        ASSERT_EQ(kErrNone, VYInsertChild(key_, parent, FourCC("actn"), 0, 0, 0, nullptr, &action));
        UInt8 word[4];
        sprite_test::Word(word, 0xC02);
        ASSERT_EQ(kErrNone, VYInsertChild(key_, action, FourCC("whic"), 1, 0, 4, word, nullptr));
        const UInt8 hidden[2] = {0, 0};
        ASSERT_EQ(kErrNone, VYInsertChild(key_, action, FourCC("parm"), 1, 0, 2, hidden, nullptr));
        VYAtom target = 0;
        ASSERT_EQ(kErrNone, VYInsertChild(key_, action, FourCC("targ"), 1, 0, 0, nullptr, &target));
        sprite_test::Word(word, 1);
        ASSERT_EQ(kErrNone, VYInsertChild(key_, target, FourCC("spid"), 1, 0, 4, word, nullptr));
    }
    // The handler after the fixture's first idle, with the track saying it has actions ('a ok').
    void Build() {
        handler_ = Finish();
        ASSERT_NE(nullptr, handler_);
        const UInt8 yes = 1;
        ASSERT_EQ(kErrNone, VYSetComponentProperty(handler_, FourCC("trak"), FourCC("a ok"), 1, &yes));
    }
    void Attach() {
        mc_ = OpenStandardController();
        ASSERT_NE(nullptr, mc_);
        ASSERT_EQ(kErrNone, MCSetMovie(mc_, movie_, nullptr, Point{0, 0}));
        // The controller gave the movie its own world: the sprites are made again in ours.
        ASSERT_EQ(kErrNone, MediaSetGWorld(handler_, destination_, nullptr));
        SInt32 out = 0;
        ASSERT_EQ(kErrNone, MediaIdle(handler_, 0, 0, &out, nullptr));
    }
    void TearDown() override {
        if (mc_) CloseComponent(mc_);
        SpriteKeyTrack::TearDown();
    }
    bool Visible() {
        SInt32 v = -1;
        EXPECT_EQ(kErrNone, SpriteMediaGetSpriteProperty(handler_, 1, 4, &v));
        return (v & 0xFF) != 0;
    }
    // The movie tasked `times` times a tick apart, or until the sprite hides.
    void Task(int times) {
        for (int i = 0; i < times && Visible(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            UpdateMovie(movie_);
            MoviesTask(movie_, 0);
            EXPECT_EQ(kErrNone, GetMoviesError());
        }
    }
    bool Queued() { return sprite_test::Globals(handler_)->eventsQueued; }

    ComponentInstance handler_ = nullptr;
    ComponentInstance mc_ = nullptr;
};

TEST_F(IdleEvents, TheMoviesTaskRunsTheActionsOfQueuedIdleEvents) {
    AddSprite(1, 1);
    HideSpriteOneUnder(Event(1, FourCC("idle")));
    Build();
    const UInt32 everyTick = 1;  // an idle event every tick
    ASSERT_EQ(kErrNone, VYSetComponentProperty(handler_, FourCC("trak"), FourCC("idle"), 4, &everyTick));
    Attach();
    ASSERT_TRUE(Visible());
    Task(20);
    EXPECT_FALSE(Visible());
    EXPECT_FALSE(Queued());
}

TEST_F(IdleEvents, TheFrameEventOfTheShownSampleRunsItsActions) {
    AddSprite(1, 1);
    VYAtom frame = 0;
    ASSERT_EQ(kErrNone, VYInsertChild(key_, kParentAtomIsContainer, kSpriteFrameAtomType, 1, 0, 0, nullptr, &frame));
    HideSpriteOneUnder(frame);
    // The fixture's idle showed the sample before any controller: its 'fram' waits in the queue for
    // the idle actions, and the controller attached by then takes it.
    Build();
    ASSERT_TRUE(Queued());
    Attach();
    ASSERT_TRUE(Visible());
    Task(5);
    EXPECT_FALSE(Visible());
    EXPECT_FALSE(Queued());
}

TEST_F(IdleEvents, EventsDeliveredBeforeAControllerAttachesAreGone) {
    AddSprite(1, 1);
    VYAtom frame = 0;
    ASSERT_EQ(kErrNone, VYInsertChild(key_, kParentAtomIsContainer, kSpriteFrameAtomType, 1, 0, 0, nullptr, &frame));
    HideSpriteOneUnder(frame);
    Build();
    ASSERT_TRUE(Queued());
    // Tasked with no controller: the task hands the queued 'fram' to no one, and the queue empties.
    MoviesTask(movie_, 0);
    EXPECT_FALSE(Queued());
    // A preflight neither queues nor delivers.
    Attach();
    PreflightMovie(movie_);
    EXPECT_TRUE(Visible());
    // The same sample stays shown: no new 'fram', so nothing hides the sprite.
    Task(5);
    EXPECT_TRUE(Visible());
    EXPECT_FALSE(Queued());
}

}  // namespace
