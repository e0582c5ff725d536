// DoPlay on the headless player with a stepped engine clock: pacing by a stream channel in a test
// mixer, sprites ahead of their own streams, the calls after the frames and automatic quality.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using Bytes = std::vector<uint8_t>;

// Ticks that move by step at every reading.
struct Clock {
    uint32_t ticks = 1000;
    uint32_t step = 0;
    static uint32_t Read(void* data) {
        auto* c = static_cast<Clock*>(data);
        c->ticks += c->step;
        return c->ticks;
    }
};

// Twenty root frames; the first places a five-frame sprite "s".
Bytes Movie() {
    testing::MovieBytes mb(20);
    Bytes sprite = {1, 0, 5, 0};
    for (int i = 0; i < 5; ++i) sprite.insert(sprite.end(), {0x40, 0});
    sprite.insert(sprite.end(), {0, 0});
    mb.Tag(39, sprite, true);
    mb.Tag(26, {0x22, 1, 0, 1, 0, 's', 0});
    for (int f = 0; f < 20; ++f) mb.Show();
    mb.End();
    return mb.Bytes();
}

struct Stage {
    Stage() : scope(Clock::Read, &clock), mix(), display(&p) {
        bytes = Movie();
        root = p.Level0();
        root->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        root->DrawFrame(0, 0);
        sprite = p.FindTarget(root->rootObject, "s");
        p.loaded = 1;
        rootSound.sampleCount = 100;
        spriteSound.sampleCount = 100;
    }
    ~Stage() {
        root->streamChannel = nullptr;
        if (sprite) sprite->streamChannel = nullptr;
    }
    // Gives t a stream channel in the mixer that has played frames movie frames.
    void Stream(ScriptThread* t, CSoundChannel& ch, CSound& sound, int frames, int starved = 0) {
        ch.mixer = &mix;
        ch.sound = &sound;
        ch.refCount = 100;
        ch.framesPlayed = frames * sound.sampleCount;
        ch.starved = static_cast<uint8_t>(starved);
        ch.lastCallbackTime = mix.Time();
        t->streamChannel = &ch;
    }
    std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& l : display.log) {
            for (const char* prefix : prefixes) {
                if (l.rfind(prefix, 0) == 0) {
                    out.push_back(l);
                    break;
                }
            }
        }
        return out;
    }
    Clock clock;
    EngineTickScope scope;
    CSoundMix mix;
    HeadlessPlayer p;
    RecordingDisplay display;
    Bytes bytes;
    ScriptPlayer* root = nullptr;
    ScriptThread* sprite = nullptr;
    CSound rootSound{0, 0, nullptr, 0, 0}, spriteSound{0, 0, nullptr, 0, 0};
    CSoundChannel rootChannel, spriteChannel;
};

TEST(FlashPlay, AStreamPacesThePicture) {
    Stage s;
    ASSERT_NE(s.sprite, nullptr);
    s.Stream(s.root, s.rootChannel, s.rootSound, 0);
    s.p.nextFrameTime = 0;  // the timer is due
    s.p.DoPlay(1);
    EXPECT_EQ(s.root->currentFrame, 0);  // the sound lags: nothing steps
    s.rootChannel.framesPlayed = 3 * 100;
    s.p.DoPlay(1);
    EXPECT_EQ(s.root->currentFrame, 3);  // three ahead: three steps in one call
    EXPECT_EQ(s.sprite->currentFrame, 3);
    // Without a stream the timer paces.
    s.root->streamChannel = nullptr;
    s.p.nextFrameTime = 0x7FFFFFFF;
    s.p.DoPlay(1);
    EXPECT_EQ(s.root->currentFrame, 3);
    s.p.DoPlay(0);
    EXPECT_EQ(s.root->currentFrame, 4);
}

TEST(FlashPlay, ASpriteAheadOfItsOwnStreamIsHeld) {
    for (int always : {0, 1}) {
        SCOPED_TRACE(always);
        Stage s;
        s.p.DoPlay(0);
        ASSERT_EQ(s.sprite->currentFrame, 1);
        s.Stream(s.sprite, s.spriteChannel, s.spriteSound, 0, 1);  // starved: it never paces
        s.sprite->alwaysStep = always;
        s.p.DoPlay(0);
        EXPECT_EQ(s.root->currentFrame, 2);
        EXPECT_EQ(s.sprite->currentFrame, always ? 2 : 1);
    }
}

TEST(FlashPlay, TheCallsAfterTheFrames) {
    Stage s;
    SObject* button = s.p.PlaceObject(s.root->rootObject, 7, nullptr, kVYCharButton);
    s.display.SetBounds(button, SRECT{0, 100, 0, 100});
    s.p.mouse = SPOINT{10, 10};
    s.p.mouseState = 0;
    URLRequest r;
    r.url = CreateStr("http://example.com/a");
    r.window = CreateStr("_blank");
    s.p.AddURLRequest(r);
    s.display.log.clear();
    s.p.DoPlay(0);
    EXPECT_EQ(s.Lines({"DoActions", "GetURL", "SetButton", "UpdateCursor", "UpdateScreen"}),
              (std::vector<std::string>{"DoActions(0)", "GetURL http://example.com/a _blank 0x0",
                                        "SetButton depth 7 down 0", "DoActions(0)", "UpdateCursor 0",
                                        "UpdateScreen"}));
    // Not while a drag is under way, the mouse is captured or its state is unknown.
    for (int which = 0; which < 3; ++which) {
        s.display.SetButton(nullptr, 0);
        s.p.dragObject = which == 0 ? button : nullptr;
        s.p.captured = which == 1;
        s.p.mouseState = which == 2 ? -1 : 0;
        s.display.log.clear();
        s.p.DoPlay(0);
        EXPECT_EQ(s.Lines({"SetButton"}), std::vector<std::string>{}) << which;
    }
    s.p.dragObject = nullptr;
}

TEST(FlashPlay, AutomaticQualityFollowsTheFrameTimes) {
    Stage s;
    s.p.autoQuality = 1;
    s.clock.step = 10;  // 167 ms a reading: every frame is slow (the period is 83 ms)
    for (int i = 0; i < 4; ++i) s.p.DoPlay(0);
    EXPECT_EQ(s.p.quality, 2);  // fewer than five frames counted
    s.p.DoPlay(0);
    EXPECT_EQ(s.p.quality, 0);
    EXPECT_EQ(s.display.cameraQuality, 0);
    s.clock.step = 0;  // fast frames from now on
    for (int i = 0; i < 10; ++i) s.p.DoPlay(0);
    EXPECT_EQ(s.p.quality, 0);  // not before eleven frames since the change
    s.p.DoPlay(0);
    EXPECT_EQ(s.p.quality, 2);
    EXPECT_EQ(s.p.slowFrames, 5);
    EXPECT_EQ(s.p.fastFrames, 11);
    EXPECT_EQ(s.p.countedFrames, 16);
    // Off, nothing is counted.
    s.p.autoQuality = 0;
    s.p.DoPlay(0);
    EXPECT_EQ(s.p.countedFrames, 16);
}

}  // namespace
}  // namespace flash
