// The actions on movies: frames stepped, sought, played and stopped on the root and on a sprite,
// with the host notifications the headless player logs; frames waited for while the movie
// arrives in pieces; targets; properties and sprites through target paths; the quality toggle.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "flash/player/recording_display.h"
#include "flash/script/action_run.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "tests/flash/player/splayer_test_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins byte runs in the order given. A part written as {0} is one zero byte, not an empty run,
// and the helpers below rely on that for end codes and type bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Low byte first: 300 becomes 2C 01. Bits above the low 16 are dropped.
Bytes Le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
// Action codes from 0x80 up carry a two-byte length, which counts the body but not the three
// header bytes: Goto(5) comes out as 81 02 00 05 00. Lower codes have no length and are written as
// single bytes.
Bytes Record(int code, const Bytes& body) { return Cat({{static_cast<uint8_t>(code)}, Le16(int(body.size())), body}); }
Bytes Str(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
Bytes S(const std::string& s) { return Cat({{0}, Str(s)}); }
Bytes I(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return {7, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
// Puts all the values into one push record. They go on the stack in the order written, so the last
// one is on top when the next action runs.
Bytes Push(std::initializer_list<Bytes> values) { return Record(0x96, Cat(values)); }
const Bytes kNext = {0x04}, kPrevious = {0x05}, kPlay = {0x06}, kStop = {0x07}, kToggle = {0x08};
const Bytes kSet = {0x1D}, kGet = {0x1C};
// The frame number counts from 0, unlike the text given to Goto2: Goto(5) lands on currentFrame 5,
// Goto2("5", 0) on 4.
Bytes Goto(int f) { return Record(0x81, Le16(f)); }
Bytes Label(const std::string& l) { return Record(0x8C, Str(l)); }
Bytes Target(const std::string& t) { return Record(0x8B, Str(t)); }
// Flag bit 1 asks to play after the jump, and bit 2 says that a two-byte bias follows the flags.
// The record must hold the bias exactly when bit 2 is set. Goto2("3", 2, 2) goes to 3 - 1 + 2 = 4.
Bytes Goto2(const std::string& frame, int flags, int bias = 0) {
    return Cat({Push({S(frame)}), Record(0x9F, flags & 2 ? Cat({{uint8_t(flags)}, Le16(bias)}) : Bytes{uint8_t(flags)})});
}

// Twelve root frames, the fifth labelled "five"; frame 1 defines a three-frame sprite (its first
// frame running spriteScript) and places it as "s", then runs rootScript.
Bytes Movie(const Bytes& rootScript, const Bytes& spriteScript) {
    testing::MovieBytes mb(12);
    // The body of the sprite definition opens with its character ID, 1, and its frame count, 3.
    // The placement below refers to that ID.
    Bytes sprite = Cat({Le16(1), Le16(3)});
    if (!spriteScript.empty()) {
        const Bytes code = Cat({spriteScript, {0}});
        // Uses the long tag header, whose length field of 63 announces a four-byte length, so that
        // scripts of 63 bytes or more fit too. The upper two length bytes are fixed at zero, which
        // limits the code to 65535 bytes.
        sprite = Cat({sprite, Le16(12 << 6 | 63), {uint8_t(code.size()), uint8_t(code.size() >> 8), 0, 0}, code});
    }
    // Three empty ShowFrame tags (40 00) and the End tag (00 00) of the sprite's own tag list.
    sprite = Cat({sprite, {0x40, 0, 0x40, 0, 0x40, 0, 0, 0}});
    mb.Tag(39, sprite, true);
    // Flags 0x22 say that a character ID and a name are present; depth 1, character 1 and the name
    // "s" follow.
    mb.Tag(26, Cat({{0x22}, Le16(1), Le16(1), Str("s")}));
    if (!rootScript.empty()) mb.Tag(12, Cat({rootScript, {0}}), true);
    for (int f = 0; f < 12; ++f) {
        // The label is written before the fifth ShowFrame and so belongs to the frame with index
        // 4, the number the label cases expect.
        if (f == 4) mb.Tag(43, Str("five"));
        mb.Show();
    }
    mb.End();
    return mb.Bytes();
}

// Holds a player stopped just after frame 1's actions, for the tests to inspect. The display takes
// the player's address, so p has to be declared before it.
struct Played {
    HeadlessPlayer p;
    RecordingDisplay display{&p};
    Bytes bytes;
    ScriptPlayer* root = nullptr;
    ScriptThread* sprite = nullptr;
    // Loads the movie whole (or its first cut bytes), draws frame 1 and runs its actions.
    Played(const Bytes& rootScript, const Bytes& spriteScript, int collecting = 0, long cut = -1) {
        bytes = Movie(rootScript, spriteScript);
        root = p.Level0();
        root->version = 6;
        root->PushDataBuf(bytes.data(), cut < 0 ? static_cast<long>(bytes.size()) : cut);
        root->DrawFrame(0, 0);
        // The sprite exists only once the first frame has been drawn, so it cannot be looked up
        // earlier.
        sprite = p.FindTarget(root->rootObject, "s");
        p.collecting = collecting;
        // Drops what drawing the frame logged, so that Host reports what the actions caused.
        display.Take();
        p.DoActions(0);
    }
    std::vector<std::string> Host() {
        std::vector<std::string> out;
        for (const std::string& l : display.Take()) {
            // 11 is the length of "HostAction" and the space after it: "HostAction 1025 0
            // performed" is kept as "1025 0 performed".
            if (l.rfind("HostAction", 0) == 0) out.push_back(l.substr(11));
        }
        return out;
    }
};

TEST(MovieActions, FramesOfTheRootAndOfASpriteWithTheHostTold) {
    struct Case {
        const char* what;
        Bytes rootScript;
        Bytes spriteScript;
        int rootFrame;
        int spriteFrame;
        std::vector<std::string> host;  // performed at once (collecting appends the same)
    };
    const std::vector<std::string> none;
    // A move of the root is told as two actions, 1025 with 0 and then 1027 with the frame times
    // 100; playing adds 1025 with 65536. Moves of the sprite tell nothing. After a target that is
    // not found, every frame action is ignored, goto2 included, until a later target resolves. A
    // goto2 whose frame does not resolve does not start playback either, although its play flag is
    // set.
    const Case cases[] = {
        {"next frame", kNext, {}, 1, 0, {"1025 0", "1027 100"}},
        {"goto then previous", Cat({Goto(5), kPrevious}), {}, 4, 0, {"1025 0", "1027 500", "1025 0", "1027 400"}},
        {"stop at the frame it is on", Cat({Goto(3), kStop}), {}, 3, 0, {"1025 0", "1027 300", "1025 0", "1027 300"}},
        {"play", Cat({Goto(2), kPlay}), {}, 2, 0, {"1025 0", "1027 200", "1025 65536"}},
        {"label, letters in any case", Label("FIVE"), {}, 4, 0, {"1025 0", "1027 400"}},
        {"missing label", Label("six"), {}, 0, 0, none},
        {"a sprite's next frame tells nothing", {}, kNext, 0, 1, none},
        {"goto2 from the sprite with a root path", {}, Goto2("/:5", 0), 4, 0, {"1025 0", "1027 400"}},
        {"goto2 from the root with a sprite path", Goto2("s:3", 0), {}, 0, 2, none},
        {"goto2 with a scene bias", Goto2("3", 2, 2), {}, 4, 0, {"1025 0", "1027 400"}},
        {"goto2 with bias and play", Goto2("3", 3, 2), {}, 4, 0, {"1025 0", "1027 400", "1025 65536"}},
        {"goto2 of a frame that does not resolve", Goto2("nolabel", 1), {}, 0, 0, none},
        {"set target to the sprite", Cat({Target("s"), kNext, kNext}), {}, 0, 2, none},
        {"target back to the root", Cat({Target("s"), kNext, Target(""), kNext}), {}, 1, 1, {"1025 0", "1027 100"}},
        {"a missing target leaves none until the next",
         Cat({Target("nothing"), kNext, kStop, kPlay, Goto(4), Label("five"), Goto2("3", 1), Target("s"), kNext}), {}, 0,
         1, none},
        {"a target resolves against the block's own timeline", {}, Cat({Target("s"), kNext}), 0, 0, none},
        {"set target2", Cat({Push({S("s")}), Bytes{0x20}, kNext}), {}, 0, 1, none},
    };
    // Both modes must leave the same frames and the same list of actions; what differs is whether
    // they were performed or put into p.collected.
    for (int collecting : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (collecting ? " collecting" : ""));
            Played m(c.rootScript, c.spriteScript, collecting);
            ASSERT_NE(m.sprite, nullptr);
            EXPECT_EQ(m.root->currentFrame, c.rootFrame);
            EXPECT_EQ(m.sprite->currentFrame, c.spriteFrame);
            std::vector<std::string> want;
            for (const std::string& h : c.host) want.push_back(h + (collecting ? " collected" : " performed"));
            EXPECT_EQ(m.Host(), want);
            EXPECT_EQ(m.p.collected.size(), collecting ? c.host.size() : 0u);
            EXPECT_EQ(m.p.timelineMoved, c.host.empty() ? 0 : 1);
            if (!c.host.empty()) {
                // The time asked of the host has to match the frame the root ended on, also after
                // several moves: Goto(5) and then previous leaves 400, not 500.
                EXPECT_EQ(m.p.requestedTime, m.root->currentFrame * 100);
            }
        }
    }
}

TEST(MovieActions, PlayAndStopOfTheRootStateAndOrder) {
    Played play(Cat({Goto(6), kPlay}), {}, 1);
    EXPECT_EQ(play.root->playing, 1);
    const std::vector<std::pair<int, int32_t>> want = {{1025, 0}, {1027, 600}, {1025, 65536}};
    // The pairs are action and parameter in the order they were queued. The jump's own 1025 with 0
    // must come before the play, or the movie would end up stopped.
    EXPECT_EQ(play.p.collected, want);
    EXPECT_EQ(play.p.requestedTime, 600);
    Played stop(kStop, {}, 0);
    EXPECT_EQ(stop.root->playing, 0);
}

TEST(MovieActions, WaitForFrameSkipsWhileTheFrameHasNotArrived) {
    // Frame 10 is complete once the eleventh ShowFrame has arrived.
    const Bytes wait = Record(0x8A, Cat({Le16(10), {1}}));
    // The wait skips one action, kNext, when its frame is missing. The assignment after it runs
    // either way and shows that execution went on at the right action.
    const Bytes script = Cat({wait, kNext, Push({S("r"), S("after")}), kSet});
    // The second form takes its frame from the stack as text counted from 1, so "11" is the same
    // frame as the 10 in the first form. A label is accepted too.
    const Bytes wait2 = Cat({Push({S("11")}), Record(0x8D, {1}), kNext, Push({S("r"), S("after")}), kSet});
    const Bytes wait2Label = Cat({Push({S("five")}), Record(0x8D, {1}), kNext, Push({S("r"), S("after")}), kSet});
    // The cut: the movie up to the end of the root's tenth (then eleventh) ShowFrame.
    // The movie up to the root's given number of ShowFrames: they are the last two-byte tags
    // before the End (the label tag comes earlier).
    auto CutAfterShow = [](const Bytes& b, int shows) {
        // Starts at the End tag and steps back over the ShowFrames to be withheld. With 11 shows
        // it passes one and returns the offset where the twelfth begins. Stepping by two bytes
        // holds only while no other tag is crossed, so shows must be at least 4, the number of
        // ShowFrames before the label.
        size_t at = b.size() - 2;
        for (int seen = 0; seen < 12 - shows;) {
            at -= 2;
            if (b[at] == 0x40 && b[at + 1] == 0) ++seen;
        }
        return static_cast<long>(at);
    };
    struct Case {
        const char* what;
        Bytes script;
        int shows;     // the root's ShowFrames that have arrived
        int frame;     // the root's frame after the run
        const char* r; // "after" once the skipped actions are done
    };
    const Case cases[] = {
        {"frames up to 10 arrived", script, 11, 1, "after"},
        {"frames up to 9 arrived: the next action is skipped", script, 10, 0, "after"},
        {"wait2 for frame 11 arrived", wait2, 11, 1, "after"},
        {"wait2 for frame 11, up to 9 arrived", wait2, 10, 0, "after"},
        {"wait2 for a label that has arrived", wait2Label, 10, 1, "after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = Movie(c.script, {});
        // Played builds the same movie again from the same script, so an offset measured on this
        // copy fits its bytes.
        const long cut = CutAfterShow(bytes, c.shows);
        Played m(c.script, {}, 0, cut);
        EXPECT_EQ(m.root->framesLoaded, c.shows - 1);  // the last complete frame
        EXPECT_EQ(m.root->currentFrame, c.frame);
        HeadlessPlayer& p = m.p;
        char* r = p.GetVariable(m.root, "r");
        EXPECT_STREQ(r ? r : "<null>", c.r);
        // The text returned by GetVariable belongs to the caller and is released after the
        // comparison.
        FreeStr(r);
    }
}

// Runs bare action code on level 0 with no movie around it. Variables, clips and settings last
// from one Run to the next on the same Runner, which the clone and quality tests depend on.
struct Runner {
    Runner() { p.Level0()->version = 6; }
    TestPlayer p;
    // Keeps the code of earlier runs alive as long as the Runner. When this vector grows, the
    // inner vectors are moved and their buffers stay where they are, so pointers already given to
    // the action list remain valid.
    std::vector<Bytes> blocks;
    void Run(const Bytes& code) {
        blocks.push_back(Cat({code, {0}}));
        const Bytes& b = blocks.back();
        p.actionList.PushAction(b.data(), b.data() + b.size(), p.level0);
        p.DoActions(0);
    }
    std::string Var(const char* name) { return p.Take(p.GetVariable(p.level0, name)); }
};

TEST(MovieActions, PropertiesSpritesAndTargetPaths) {
    struct Case {
        const char* what;
        Bytes code;
        const char* want;  // r after the run
    };
    // "r" is pushed first and waits under the operands. The get takes the path and the index off
    // the stack and leaves the value above "r", which is the order kSet needs.
    const Bytes getX = Cat({Push({S("r"), S("a"), I(0)}), Bytes{0x22}, kSet});
    const Case cases[] = {
        {"set and get _x through a path", Cat({Push({S("a"), I(0), I(50)}), Bytes{0x23}, getX}), "50"},
        {"get through a nested path", Cat({Push({S("r"), S("a/b"), I(13)}), Bytes{0x22}, kSet}), "b"},
        {"get of the current target", Cat({Push({S("r"), S(""), I(11)}), Bytes{0x22}, kSet}), "/"},
        {"get of a missing target is undefined", Cat({Push({S("r"), S("zz"), I(0)}), Bytes{0x22}, kSet}), ""},
        {"set of a missing target does nothing", Cat({Push({S("zz"), I(0), I(50)}), Bytes{0x23}, getX}), "0"},
        {"target path of a clip", Cat({Push({S("r"), S("a")}), kGet, Bytes{0x45}, kSet}), "_level0.a"},
        {"target path of a string is undefined", Cat({Push({S("r"), S("a")}), Bytes{0x45}, kSet}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new player for each case: the row that sets a missing target expects _x of "a" to be
        // still 0, not the 50 set by the first row.
        Runner r;
        r.Run(c.code);
        EXPECT_EQ(r.Var("r"), c.want);
    }
}

TEST(MovieActions, CloneAndRemove) {
    const Bytes clone = Cat({Push({S("a"), S("c"), I(16384)}), Bytes{0x24}});
    Runner r;
    // A negative depth must create no clip at all.
    r.Run(Cat({Push({S("a"), S("neg"), I(-1)}), Bytes{0x24}}));
    EXPECT_EQ(r.p.FindTarget(r.p.level0->rootObject, "neg"), nullptr);
    r.Run(clone);
    // Proves that the clone was made; otherwise the last check would pass without anything having
    // been removed.
    ASSERT_NE(r.p.FindTarget(r.p.level0->rootObject, "c"), nullptr);
    // A timeline-placed sprite stays; the clone goes.
    r.Run(Cat({Push({S("a")}), Bytes{0x25}}));
    EXPECT_NE(r.p.FindTarget(r.p.level0->rootObject, "a"), nullptr);
    r.Run(Cat({Push({S("c")}), Bytes{0x25}}));
    EXPECT_EQ(r.p.FindTarget(r.p.level0->rootObject, "c"), nullptr);
}

TEST(MovieActions, ToggleQuality) {
    struct Case {
        int from;
        int once;
        int twice;
    };
    // A toggle goes to 0 from 2 and to 2 from 0 or 1, so a player that starts at 1 never returns
    // to 1. The first toggle also turns autoQuality off.
    for (const Case& c : {Case{2, 0, 2}, Case{0, 2, 0}, Case{1, 2, 0}}) {
        SCOPED_TRACE(c.from);
        Runner r;
        r.p.quality = c.from;
        r.p.autoQuality = 1;
        r.Run(kToggle);
        EXPECT_EQ(r.p.quality, c.once);
        EXPECT_EQ(r.p.autoQuality, 0);
        r.Run(kToggle);
        EXPECT_EQ(r.p.quality, c.twice);
    }
}

TEST(MovieActions, StopSoundsRemovesEveryChannelOfTheMixer) {
    std::vector<int16_t> samples(4096, 100);
    CSound sound{};
    sound.Init();
    sound.format = 0x30 | 0x2;  // 16-bit mono PCM, little-endian
    sound.samples = reinterpret_cast<uint8_t*>(samples.data());
    // This length is in bytes, 4096 * 2 = 8192, while sampleCount below is in samples.
    sound.dataLength = static_cast<int32_t>(samples.size() * 2);
    sound.sampleCount = static_cast<int32_t>(samples.size());
    CSoundMix mix;
    for (int i = 0; i < 3; ++i) {
        auto* ch = new CSoundChannel;
        ch->sound = &sound;
        ch->outPoint = kVYSoundNoOutPoint;
        // The test's own reference, given up by the Release after AddSound. From then on the mixer
        // alone keeps the channel, so stopping the sounds gives up the last reference.
        ++ch->refCount;
        mix.AddSound(ch);
        CSoundChannel::Release(ch);
    }
    // Without channels in the mixer beforehand, the check after the stop would prove nothing.
    ASSERT_NE(mix.channels, nullptr);
    Runner r;
    r.p.soundMix = &mix;
    r.Run(Bytes{0x09});
    EXPECT_EQ(mix.channels, nullptr);
    r.p.soundMix = nullptr;
    r.Run(Bytes{0x09});  // no mixer: nothing
}

TEST(MovieActions, GetURLAndGetURL2QueueTheirRequests) {
    auto GetURL = [](const std::string& url, const std::string& window) { return Record(0x83, Cat({Str(url), Str(window)})); };
    // Unlike GetURL, whose record holds both strings, this action takes them from the stack, with
    // the window on top, and its record holds just the flags.
    auto GetURL2 = [](const std::string& url, const std::string& window, int flags) {
        return Cat({Push({S(url), S(window)}), Record(0x9A, {uint8_t(flags)})});
    };
    const Bytes xOnA = Cat({Push({S("/a:x"), I(1)}), kSet, Push({S("/a:y"), S("p q")}), kSet});
    struct Case {
        const char* what;
        Bytes code;
        const char* want;  // "url|window|post|flags", or "" for no request
    };
    // Variables come from the current target. For a get they go into the URL, with a "/" put in
    // first when it has no path; for a post they go into postData, except for mailto. With no
    // variables to send, the URL stays as written, without a "?". Flag 0x40 survives for a clip
    // (64) but is cleared for a level, so 0x41 into _level2 leaves 1. A missing clip cancels a
    // sprite load, while a print request keeps the name as given.
    const Case cases[] = {
        {"plain", GetURL("page.html", "_blank"), "page.html|_blank|-|0"},
        {"print with a target path", GetURL("Print:", "a/b"), "Print:|/a/b|-|0"},
        {"print as bitmap of a missing clip", GetURL("printasbitmap:", "zz"), "printasbitmap:|zz|-|0"},
        {"no method", GetURL2("u.html", "_self", 0), "u.html|_self|-|0"},
        {"get from the root, whose only variable is $version", GetURL2("http://host", "_blank", 1), "http://host|_blank|-|1"},
        {"get from a timeline without variables", Cat({Target("a"), GetURL2("http://host", "_blank", 1)}),
         "http://host|_blank|-|1"},
        {"get to a bare machine name", Cat({xOnA, Target("a"), GetURL2("http://host", "_blank", 1)}),
         "http://host/?x=1&y=p+q|_blank|-|1"},
        {"get to a path", Cat({xOnA, Target("a"), GetURL2("http://host/p.cgi", "", 1)}), "http://host/p.cgi?x=1&y=p+q||-|1"},
        {"post", Cat({xOnA, Target("a"), GetURL2("http://host/p.cgi", "_blank", 2)}), "http://host/p.cgi|_blank|x=1&y=p+q|2"},
        {"mailto has no post data", Cat({xOnA, Target("a"), GetURL2("mailto:me@example.com", "", 2)}),
         "mailto:me@example.com||-|2"},
        {"sprite load into / from level 0", GetURL2("m.swf", "/", 0x40), "m.swf|_level0|-|0"},
        {"sprite load into a level", GetURL2("m.swf", "_level2", 0x41), "m.swf|_level2|-|1"},
        {"sprite load into a clip", GetURL2("m.swf", "a/b", 0x40), "m.swf|/a/b|-|64"},
        {"sprite load into the root by path", GetURL2("m.swf", "_level0", 0x40), "m.swf|_level0|-|0"},
        {"sprite load into a missing clip", GetURL2("m.swf", "zz", 0x40), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Runner r;
        r.Run(c.code);
        std::string got;
        if (URLRequest* q = r.p.firstURLRequest) {
            // A null url or window shows as "<null>", so it cannot pass for an empty string, and
            // missing post data shows as "-".
            got = std::string(q->url ? q->url : "<null>") + "|" + (q->window ? q->window : "<null>") + "|" +
                  (q->postData ? q->postData : "-") + "|" + std::to_string(q->flags);
            EXPECT_EQ(q->next, nullptr);
        }
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
}  // namespace flash
