// The host player's playback and frame times: DoPlay on a stepped clock (the main timeline left to
// the handler, sprites paced by their streams or the frame timer, the pointer re-tracked over what
// moved under it) and FrameNumToMovieTime on host movies with real edits.
#include <gtest/gtest.h>

#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/player/vy_player.h"
#include "flash/script/script_natives.h"
#include "flash/script/script_xml.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "host/core/status.h"
#include "host/movies/movies.h"
#include "host/net/net_policy.h"
#include "tests/flash/swf/movie_fixtures.h"
#include "tests/support/loopback_server.h"

namespace flash {
namespace {

using Bytes = std::vector<uint8_t>;

struct Clock {
    uint32_t ticks = 1000;
    static uint32_t Read(void* data) { return static_cast<Clock*>(data)->ticks; }
};

// Twenty root frames (frame 5 labelled "five"); the first places a five-frame sprite "s".
Bytes Movie(uint16_t headerFrames = 20) {
    testing::MovieBytes mb(headerFrames);
    Bytes sprite = {1, 0, 5, 0};
    for (int i = 0; i < 5; ++i) sprite.insert(sprite.end(), {0x40, 0});
    sprite.insert(sprite.end(), {0, 0});
    mb.Tag(39, sprite, true);
    mb.Tag(26, {0x22, 1, 0, 1, 0, 's', 0});
    for (int f = 0; f < 20; ++f) {
        if (f == 5) mb.Tag(43, {'f', 'i', 'v', 'e', 0});
        mb.Show();
    }
    mb.End();
    return mb.Bytes();
}

struct Edit : FlashEditText {
    int ScrollLine() override { return 0; }
    void SetScrollLine(int) override {}
    int CalcMaxVScrollIndex() override { return 0; }
    void SetVarName() override {}
    void SetBuffer(const char*) override {}
    void Modify() override {}
    int TextLength() override { return 3; }
    int AnchorFromPos(int, int, char**) override { return link; }
    int link = 0;
};

struct Stage {
    explicit Stage(uint16_t headerFrames = 20)
        : scope(Clock::Read, &clock), p(VYPlayer::Create()), owned(p), display(p) {
        bytes = Movie(headerFrames);
        root = p->Level0();
        root->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        root->DrawFrame(0, 0);
        sprite = p->FindTarget(root->rootObject, "s");
        p->loaded = 1;
        sound.sampleCount = 100;
    }
    ~Stage() {
        if (sprite) sprite->streamChannel = nullptr;
    }
    // Gives t a stream channel in the player's mixer that has played `frames` movie frames.
    void Stream(ScriptThread* t, int frames, int starved = 0) {
        channel.mixer = p->mixer;
        channel.sound = &sound;
        channel.refCount = 100;
        channel.framesPlayed = frames * sound.sampleCount;
        channel.starved = static_cast<uint8_t>(starved);
        channel.lastCallbackTime = p->mixer->Time();
        t->streamChannel = &channel;
    }
    int Count(const std::string& prefix) {
        int n = 0;
        for (const std::string& l : display.log) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    Clock clock;
    EngineTickScope scope;
    VYPlayer* p;
    std::unique_ptr<VYPlayer> owned;
    RecordingDisplay display;
    Bytes bytes;
    ScriptPlayer* root = nullptr;
    ScriptThread* sprite = nullptr;
    CSound sound{0, 0, nullptr, 0, 0};
    CSoundChannel channel;
};

TEST(FlashHostPlay, SpritesAdvanceAndTheMainTimelineDoesNot) {
    Stage s;
    ASSERT_NE(s.sprite, nullptr);
    ASSERT_EQ(s.sprite->currentFrame, 0);
    s.p->DoPlay(0);
    s.p->DoPlay(0);
    EXPECT_EQ(s.root->currentFrame, 0);
    EXPECT_EQ(s.sprite->currentFrame, 2);
    // The next frame is one period of the movie's rate away (12 fps: 1000 x 65536 / (12 << 16)).
    const int32_t now = GetTime();
    EXPECT_EQ(s.p->nextFrameTime, now + 1000 * 65536 / s.root->frameRate);
    s.p->DoPlay(1);  // not due
    EXPECT_EQ(s.sprite->currentFrame, 2);
    s.clock.ticks += 6;  // 96 units later: due
    s.p->DoPlay(1);
    EXPECT_EQ(s.sprite->currentFrame, 3);
    // Nothing while not loaded or inside the action loop.
    s.p->loaded = 0;
    s.p->DoPlay(0);
    s.p->loaded = 1;
    s.p->actionDepth = 1;
    s.p->DoPlay(0);
    s.p->actionDepth = 0;
    EXPECT_EQ(s.sprite->currentFrame, 3);
}

TEST(FlashHostPlay, AStreamThreeFramesAheadStepsThreeRounds) {
    Stage s;
    ASSERT_NE(s.sprite, nullptr);
    s.Stream(s.sprite, 0);
    s.p->nextFrameTime = 0;
    s.p->DoPlay(1);
    EXPECT_EQ(s.sprite->currentFrame, 0);  // behind by less than one: nothing
    s.channel.framesPlayed = 3 * 100;
    s.p->DoPlay(1);
    EXPECT_EQ(s.sprite->currentFrame, 3);
    EXPECT_EQ(s.root->currentFrame, 0);
    // A starved stream paces nothing: the timer does, and the lagging sprite is held.
    s.channel.starved = 1;
    s.channel.framesPlayed = 1 * 100;
    s.p->DoPlay(0);
    EXPECT_EQ(s.sprite->currentFrame, 3);
    s.sprite->streamEnded = 1;  // its stream has ended: it steps
    s.p->DoPlay(0);
    EXPECT_EQ(s.sprite->currentFrame, 4);
}

// An XML socket a movie opens in the host player is served by the player's own frame steps: the
// connection's answer reaches onConnect from DoPlay, with nothing polled beside it.
TEST(FlashHostPlay, XMLSocketsAreServedByTheFrameSteps) {
    ASSERT_EQ(kErrNone, VistrelInitialize());  // the class library is inflated by the host's decompressor
    ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1"));
    LoopbackXMLServer server;
    Stage s;
    FreeStr(s.root->url);
    s.root->url = CreateStr(("http://127.0.0.1:" + std::to_string(server.port()) + "/movie.swf").c_str());
    ScriptAtom holder;
    CallOnLevel0(s.p, s.p->GlobalObject(), "XMLSocket", 0, 1, &holder);
    ASSERT_EQ(holder.kind, kVYAtomObject);
    ScriptObject* socket = holder.value.object;
    static int answers;
    answers = 0;
    RegisterNative(
        s.p, socket, "onConnect",
        [](NativeInfo& info) { answers += info.numArgs && info.args[0].value.boolean; }, 0);
    ScriptAtom port, host, result;
    port.SetNumber(server.port());
    host.SetNull();
    s.p->stack.Push(port);
    s.p->stack.Push(host);
    CallOnLevel0(s.p, socket, "connect", 2, 0, &result);
    ASSERT_EQ(result.kind, kVYAtomBoolean);
    ASSERT_TRUE(result.value.boolean);
    // Bounded: 20 s, far beyond a loopback connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answers && std::chrono::steady_clock::now() < deadline) {
        s.clock.ticks += 100;
        s.p->DoPlay(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(answers, 1);
    CallOnLevel0(s.p, socket, "close", 0, 0, &result);
    VYSetNetworkPolicy(nullptr);
}

TEST(FlashHostPlay, ThePointerReTracked) {
    Stage s;
    SObject* button = s.p->PlaceObject(s.root->rootObject, 7, nullptr, kVYCharButton);
    s.display.SetBounds(button, SRECT{0, 100, 0, 100});
    Edit edit;
    SObject* text = s.p->PlaceObject(s.root->rootObject, 8, nullptr, kVYCharEditText);
    text->editText = &edit;
    s.display.SetBounds(text, SRECT{200, 300, 0, 100});
    s.display.hitRects = {{button, SRECT{0, 100, 0, 100}}, {text, SRECT{200, 300, 0, 100}}};
    s.display.log.clear();
    // Over the edit text, down: capture taken, the focus moves to it, the pointer handed to it.
    s.p->mouse = SPOINT{250, 10};
    s.p->mouseState = 1;
    s.p->DoPlay(0);
    EXPECT_EQ(s.p->focusedEdit, text);
    EXPECT_EQ(s.p->captured, 1);
    EXPECT_EQ(s.display.cursorState, 2);
    EXPECT_EQ(s.display.button, nullptr);  // treated as no button
    EXPECT_EQ(s.p->mouseWasDown, 1);
    EXPECT_EQ(s.Count("EditTextMouse"), 1);
    // Up over it: capture released; a link shows cursor state 1, a text not selectable 0.
    s.display.cursorState = 0;
    s.p->mouseState = 0;
    edit.link = 1;
    s.p->DoPlay(0);
    EXPECT_EQ(s.p->captured, 0);
    EXPECT_EQ(s.display.cursorState, 1);
    s.display.cursorState = 0;
    edit.link = 0;
    edit.flags = kVYEditNoSelect;
    s.p->DoPlay(0);
    EXPECT_EQ(s.display.cursorState, 0);
    EXPECT_EQ(s.p->mouseWasDown, 0);
    // Over the button, up: tracked in its over state, the cursor shown as a wired action.
    s.p->mouse = SPOINT{10, 10};
    s.p->DoPlay(0);
    EXPECT_EQ(s.display.button, button);
    EXPECT_EQ(s.display.cursorState, 0);
    EXPECT_EQ(VYCountChildrenOfType(s.p->actions, kParentAtomIsContainer, kVYActionAtom), 0);  // performed, not kept
    // Pressed there: the capture follows the tracked button.
    s.p->mouseState = 1;
    s.p->DoPlay(0);
    EXPECT_EQ(s.p->captured, 1);
    // Down away from the edit text (the press over the button took the focus already).
    s.p->ReceiveFocus(text);
    ASSERT_EQ(s.p->focusedEdit, text);
    s.p->captured = 0;
    s.display.cursorState = 0;  // the focus set them: back to a pointer seen down over nothing
    s.p->mouseState = 1;
    s.p->mouse = SPOINT{150, 150};
    s.p->DoPlay(0);
    EXPECT_EQ(s.p->focusedEdit, nullptr);
    EXPECT_EQ(s.display.button, nullptr);
    EXPECT_EQ(s.p->captured, 0);
    // Outside the device rectangle the pointer state becomes unknown; then nothing is tracked.
    s.display.devViewRect = SRECT{0, 100, 0, 100};
    s.p->mouseState = 0;
    s.p->DoPlay(0);
    EXPECT_EQ(s.p->mouseState, -1);
}

// A host movie (time scale 600) with one track whose media has the given scale.
struct HostTrack {
    explicit HostTrack(VYTimeScale mediaScale) {
        movie = NewMovie(0);
        track = NewMovieTrack(movie, 100 << 16, 100 << 16, 0);
        media = NewTrackMedia(track, 0x666C7368, mediaScale, nullptr, 0);
    }
    ~HostTrack() { DisposeMovie(movie); }
    ::Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
};

TEST(FlashHostPlay, FrameNumToMovieTime) {
    struct Case {
        const char* name;
        VYTimeScale mediaScale;
        TimeValue64 emptyInFront;  // movie time of an empty edit first (0: none)
        Fixed rate;
        int32_t sampleStart, sampleDuration;
        int32_t movieTime;
        int frame;
        int32_t want;
    } cases[] = {
        {"frame 0 is the sample's start", 600, 0, 0x10000, 0, 2000, 0, 0, 0},
        {"frame 3", 600, 0, 0x10000, 0, 2000, 0, 3, 300},
        {"a fraction rounds up", 600, 0, 0x10000, 0, 10, 0, 3, 2},  // 1.5 -> 2
        {"media at twice the movie's scale", 1200, 0, 0x10000, 0, 4000, 0, 3, 300},
        {"an edit at rate 2", 600, 0, 0x20000, 0, 2000, 0, 3, 150},
        {"an empty edit in front", 600, 500, 0x10000, 0, 2000, 600, 3, 800},
        {"at the track's end: the edit before", 600, 0, 0x10000, 0, 2000, 2000, 3, 300},
        {"a later sample", 600, 0, 0x10000, 1000, 1000, 100, 2, 1100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Stage s;
        HostTrack h(k.mediaScale);
        ASSERT_NE(h.media, nullptr);
        if (k.emptyInFront) {
            ASSERT_EQ(InsertMediaIntoTrack(h.track, 0, -1, k.emptyInFront, 0x10000), kErrNone);
        }
        const TimeValue64 mediaDuration = int64_t{2000} * k.mediaScale / 600;
        ASSERT_EQ(InsertMediaIntoTrack(h.track, -1, 0, mediaDuration, k.rate), kErrNone);
        s.p->track = h.track;
        s.p->movie = h.movie;
        s.p->sampleStart = k.sampleStart;
        s.p->sampleDuration = k.sampleDuration;
        s.p->movieTime = k.movieTime;
        EXPECT_EQ(s.p->FrameNumToMovieTime(k.frame), k.want);
        s.p->track = nullptr;
        s.p->movie = nullptr;
    }
}

TEST(FlashHostPlay, FrameTimesWithoutAFrameCountAndByLabel) {
    {
        Stage s(0);  // the header counts no frames (ffmpeg's SWF muxer writes 0)
        s.p->sampleStart = 700;
        s.p->sampleDuration = 2000;
        for (int f : {0, 3, 19}) {
            EXPECT_EQ(s.p->FrameNumToMovieTime(f), 700) << f;
        }
    }
    Stage s;
    HostTrack h(600);
    ASSERT_EQ(InsertMediaIntoTrack(h.track, 0, 0, 2000, 0x10000), kErrNone);
    s.p->track = h.track;
    s.p->movie = h.movie;
    s.p->sampleDuration = 2000;
    EXPECT_EQ(s.p->FrameLabelToMovieTime("five"), 500);
    EXPECT_EQ(s.p->FrameLabelToMovieTime("FIVE"), 500);
    EXPECT_EQ(s.p->FrameLabelToMovieTime("six"), -1);
    EXPECT_EQ(s.p->FrameLabelToMovieTime(nullptr), -1);
    // A script stopping the root: 1025 with 0 and 1027 with the frame's time, appended while
    // collecting; the time kept as the one asked for.
    s.p->collecting = 1;
    s.p->RootStopped(5);
    EXPECT_EQ(s.p->requestedTime, 500);
    EXPECT_EQ(s.p->timelineMoved, 1);
    EXPECT_EQ(VYCountChildrenOfType(s.p->actions, kParentAtomIsContainer, kVYActionAtom), 2);
    s.p->track = nullptr;
    s.p->movie = nullptr;
}

}  // namespace
}  // namespace flash
