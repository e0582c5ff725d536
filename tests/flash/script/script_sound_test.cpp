// The Sound native's transforms on the test player: a clip's timeline transform through "target",
// the player's global one without it, the pan rules (no clamping), the 32-bit saturation of the
// volume (NaN reads back as INT32_MIN), and nothing for a target that names no clip. Then
// attachSound, start and stop on a movie made in memory with the mixer: the exported sound's id,
// the channel start(1.5, 3) makes, and which channels each form of stop removes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "flash/player/recording_display.h"
#include "flash/script/script_builtins.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "tests/flash/player/splayer_test_player.h"
#include "tests/flash/swf/movie_fixtures.h"
#include "tests/host/sound/sound_channel_fixture.h"

namespace flash {
namespace {

// Calls SoundDispatchProc directly with a hand-filled NativeInfo, so no script bytecode runs. The
// info's data number picks the method, and the tests then read the result from the SoundXform of
// the player or of clip a's thread.
class SoundNative : public ::testing::Test {
protected:
    // A null target leaves the variable unset, which selects the player's global transform.
    // ASSERT_TRUE returns only from this helper, so the calling test carries on after a failure
    // here.
    void NewSound(ScriptAtom& o, const char* target) {
        ASSERT_TRUE(o.NewObject(&p, -1));
        if (target) o.value.object->SetVariable("target", target, 0);
    }
    // Method data with the numbers given; the result's number (NaN when it is not one).
    double Run(ScriptAtom& sound, uint32_t data, std::vector<double> numbers = {}) {
        std::vector<ScriptAtom> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) args[i].SetNumber(numbers[i]);
        NativeInfo info;
        info.player = &p;
        info.thread = p.level0;
        info.numArgs = static_cast<int32_t>(args.size());
        // An empty vector's data() need not be null, so a call without arguments passes null
        // explicitly.
        info.args = args.empty() ? nullptr : args.data();
        info.data = data;
        info.thisAtom.Copy(sound, 0);
        SoundDispatchProc(info);
        // The vector owns the arguments. info is declared after it and is destroyed first, by then
        // holding no pointer to them.
        info.args = nullptr;
        return info.result.kind == kVYAtomNumber ? info.result.value.number : NAN;
    }

    TestPlayer p;
};

// These values go into NativeInfo::data, so their order is part of the test; kStop further down
// continues the numbering at 6.
enum { kGetPan = 0, kGetTransform, kGetVolume, kSetPan, kSetTransform, kSetVolume };

TEST_F(SoundNative, PanRules) {
    ScriptAtom s;
    NewSound(s, "a");
    SoundXform& x = p.a->thread->soundXform;
    struct Case {
        double pan;
        int32_t ll, rr;
        double reads;
    };
    // A negative pan lowers rr and a positive one lowers ll, while the other side stays at 100:
    // -30 gives rr = 100 - 30 = 70, and 150 gives ll = 100 - 150 = -50. Each expected read equals
    // |rr| - |ll|, so a pan beyond 100 does not read back as set: 150 reads 100 - 50 = 50, and
    // -250 reads 150 - 100 = 50.
    const Case cases[] = {{-30, 100, 70, -30}, {150, -50, 100, 50}, {30, 70, 100, 30}, {0, 100, 100, 0},
                          {-250, 100, -150, 50}, {1e12, -2147483547, 100, -2147483447.0}};  // saturated to INT32_MAX
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        // Non-zero cross terms are planted before each case; otherwise the zero checks below would
        // pass even if setting the pan left them alone.
        x.rightFromLeft = 7;
        x.leftFromRight = 9;
        Run(s, kSetPan, {c.pan});
        EXPECT_EQ(x.leftFromLeft, c.ll);
        EXPECT_EQ(x.rightFromRight, c.rr);
        EXPECT_EQ(x.rightFromLeft, 0);
        EXPECT_EQ(x.leftFromRight, 0);
        EXPECT_EQ(Run(s, kGetPan), c.reads);
    }
    EXPECT_EQ(p.soundXform.leftFromLeft, 100) << "the global transform is untouched";
}

TEST_F(SoundNative, VolumeAndTransformOnClipAndPlayer) {
    ScriptAtom clipSound, global;
    NewSound(clipSound, "_level0.a");
    NewSound(global, nullptr);
    // The fraction is dropped, not rounded: 40.9 is stored as 40. The clip's own volume must stay
    // at 100.
    Run(global, kSetVolume, {40.9});
    EXPECT_EQ(p.soundXform.volume, 40);
    EXPECT_EQ(p.a->thread->soundXform.volume, 100);
    EXPECT_EQ(Run(global, kGetVolume), 40);
    Run(clipSound, kSetVolume, {NAN});
    EXPECT_EQ(Run(clipSound, kGetVolume), -2147483648.0);
    Run(clipSound, kSetVolume, {1e20});
    EXPECT_EQ(Run(clipSound, kGetVolume), 2147483647.0);

    std::vector<ScriptAtom> args(1);
    ASSERT_TRUE(args[0].NewObject(&p, -1));
    // Only the two cross terms are given. The ll and rr checks below show that fields absent from
    // the object keep their earlier value of 100.
    args[0].value.object->SetNumber("lr", 25.5, 0);
    args[0].value.object->SetNumber("rl", -3e10, 0);
    // Run passes only numbers, and setTransform takes an object, so the call is built by hand.
    NativeInfo info;
    info.player = &p;
    info.thread = p.level0;
    info.numArgs = 1;
    info.args = args.data();
    info.data = kSetTransform;
    info.thisAtom.Copy(clipSound, 0);
    SoundDispatchProc(info);
    info.args = nullptr;
    const SoundXform& x = p.a->thread->soundXform;
    EXPECT_EQ(x.rightFromLeft, 25) << "lr: left input to the right output";
    // INT32_MIN is written as a subtraction because 2147483648 does not fit a 32-bit int literal.
    EXPECT_EQ(x.leftFromRight, -2147483647 - 1) << "rl saturated";
    EXPECT_EQ(x.leftFromLeft, 100);
    EXPECT_EQ(x.rightFromRight, 100);

    // Run would turn an object result into NaN, so this call also keeps its own NativeInfo and
    // reads the object while the result still holds it.
    NativeInfo get;
    get.player = &p;
    get.thread = p.level0;
    get.data = kGetTransform;
    get.thisAtom.Copy(clipSound, 0);
    SoundDispatchProc(get);
    ASSERT_EQ(get.result.kind, kVYAtomObject);
    const char* names[] = {"ll", "lr", "rr", "rl"};
    const double want[] = {100, 25, 100, -2147483648.0};
    for (int i = 0; i < 4; ++i) {
        ScriptAtom v;
        ASSERT_TRUE(p.GetVariable(get.result.value.object, names[i], v)) << names[i];
        EXPECT_EQ(v.value.number, want[i]) << names[i];
    }
}

TEST_F(SoundNative, AMissingTargetDoesNothing) {
    ScriptAtom s;
    NewSound(s, "nothere");
    Run(s, kSetVolume, {5});
    Run(s, kSetPan, {50});
    // NaN here means that the result was not a number. The two checks after it show that an
    // unresolved target does not fall back to the global transform.
    EXPECT_TRUE(std::isnan(Run(s, kGetVolume)));
    EXPECT_EQ(p.soundXform.volume, 100);
    EXPECT_EQ(p.soundXform.leftFromLeft, 100);
    // stop without a mixer, on a clip and on the player: nothing to remove, no harm.
    ScriptAtom clip, global;
    NewSound(clip, "a");
    NewSound(global, nullptr);
    Run(clip, 6);
    Run(global, 6);
    EXPECT_EQ(p.a->thread->soundXform.volume, 100);
}

// Keeps only the low 16 bits; wider values have to be split by the caller.
std::vector<uint8_t> Le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// DefineSound: 16-bit mono little-endian PCM at 44.1 kHz, n samples of 100.
std::vector<uint8_t> DefineSound(uint16_t id, uint32_t n) {
    // 0x3E packs format 3 in the top four bits, then rate 3, the 16-bit flag and a clear stereo
    // bit. The sample count is 32 bits sent as two halves: 200,000 is 0x30D40, written as 40 0D 03
    // 00.
    std::vector<uint8_t> b = Cat({Le16(id), {0x3E}, Le16(n & 0xFFFF), Le16(n >> 16)});
    for (uint32_t i = 0; i < n; ++i) b.insert(b.end(), {100, 0});
    return b;
}

// Sounds 1 ("tone", 200,000 samples) and 2 ("beep") exported; an empty sprite placed as "clip".
// The mixer plays into a hand-stepped device that is never stepped: past the two buffers it fills
// when it opens, nothing plays.
class SoundStartStop : public SoundChannelTest {
protected:
    void SetUp() override {
        SoundChannelTest::SetUp();
        MakeDevice(44100, 2, 512);
        mixer = std::make_unique<CSoundMix>();
        testing::MovieBytes m(1);
        m.Tag(14, DefineSound(1, 200000), true);
        m.Tag(14, DefineSound(2, 1000), true);
        // Character 3 is a sprite of one frame, holding just a ShowFrame and an End tag.
        m.Tag(39, Cat({Le16(3), Le16(1), {0x40, 0x00}, {0x00, 0x00}}));
        m.Tag(56, Cat({Le16(2), Le16(1), testing::Text("tone"), Le16(2), testing::Text("beep")}));
        // 0x22 flags a character id and a name, so the tag carries depth 1, character 3 and
        // "clip", the name FindTarget looks up below.
        m.Tag(26, Cat({{0x22}, Le16(1), Le16(3), testing::Text("clip")}));
        m.Show();
        m.End();
        bytes = m.Bytes();
        // Mixer and player point at each other, and both links are made before the movie's data is
        // pushed.
        mixer->player = &player;
        player.soundMix = mixer.get();
        display = std::make_unique<RecordingDisplay>(&player);
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        movie->PushDataComplete();
        clip = player.FindTarget(movie->rootObject, "clip");
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use clip
        // without checking it.
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(global.NewObject(&player, -1));
        ASSERT_TRUE(onClip.NewObject(&player, -1));
        onClip.value.object->SetVariable("target", "clip", 0);
    }
    void TearDown() override {
        // Channels go first, while the mixer and the clip they are tagged with still exist. The
        // player's pointer is then cleared before the mixer is freed, and the base fixture is torn
        // down last.
        mixer->RemoveAll();
        player.soundMix = nullptr;
        mixer.reset();
        SoundChannelTest::TearDown();
    }
    // Method data with the given arguments (strings or numbers).
    void Run(ScriptAtom& sound, uint32_t data, std::vector<const char*> strings, std::vector<double> numbers = {}) {
        // Strings come first, then numbers; start(1.5, 3.9) therefore passes an empty string list.
        std::vector<ScriptAtom> args(strings.size() + numbers.size());
        for (size_t i = 0; i < strings.size(); ++i) args[i].SetString(const_cast<char*>(strings[i]), 1);
        for (size_t i = 0; i < numbers.size(); ++i) args[strings.size() + i].SetNumber(numbers[i]);
        NativeInfo info;
        info.player = &player;
        info.thread = movie;
        info.numArgs = static_cast<int32_t>(args.size());
        info.args = args.empty() ? nullptr : args.data();
        info.data = data;
        info.thisAtom.Copy(sound, 0);
        SoundDispatchProc(info);
        info.args = nullptr;
    }
    // The live channels as "owner:name" (owner "root" or "clip").
    std::vector<std::string> Channels() {
        std::vector<std::string> out;
        for (CSoundChannel* c = mixer->channels; c; c = c->next) {
            // A channel marked removed can still be linked in the list, so it must not be counted
            // as live.
            if (c->removed) continue;
            // The tag is the address of the owning thread. The movie is cast to ScriptThread
            // first, because converting to a base class can change the pointer's value.
            const char* owner = c->tag == reinterpret_cast<uintptr_t>(clip)                                    ? "clip"
                                : c->tag == reinterpret_cast<uintptr_t>(static_cast<ScriptThread*>(movie)) ? "root"
                                                                                                          : "?";
            out.push_back(std::string(owner) + ":" + (c->character && c->character->exportName ? c->character->exportName : "-"));
        }
        return out;
    }
    double SoundId(ScriptAtom& sound) {
        ScriptAtom v;
        // -1 means that soundId is not set and -2 that it is not a number, so neither can be
        // mistaken for an exported id.
        if (!player.GetVariable(sound.value.object, "soundId", v)) return -1;
        return v.kind == kVYAtomNumber ? v.value.number : -2;
    }

    std::unique_ptr<CSoundMix> mixer;
    HeadlessPlayer player;
    std::unique_ptr<RecordingDisplay> display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
    ScriptThread* clip = nullptr;
    ScriptAtom global, onClip;
};

enum { kStop = 6, kAttachSound, kStart };

TEST_F(SoundStartStop, AttachSoundThenStartAtSample66150WithThreeLoops) {
    Run(global, kAttachSound, {"nothing"});
    EXPECT_EQ(SoundId(global), -1) << "no such export";
    Run(global, kStart, {});
    EXPECT_TRUE(Channels().empty()) << "no soundId: nothing starts";
    Run(global, kAttachSound, {"tone"});
    EXPECT_EQ(SoundId(global), 1);
    // 1.5 seconds at 44,100 samples per second is sample 66,150, and the loop count 3.9 is cut to
    // 3.
    Run(global, kStart, {}, {1.5, 3.9});
    ASSERT_EQ(Channels(), std::vector<std::string>{"root:tone"});
    EXPECT_EQ(mixer->channels->inPoint, 66150);
    EXPECT_EQ(mixer->channels->loops, 3);
    // Empties the list, so that the head read below is the clip's channel and not this one.
    mixer->RemoveAll();
    // On a clip: its movie's export, its channel; no arguments start at 0 once.
    Run(onClip, kAttachSound, {"beep"});
    EXPECT_EQ(SoundId(onClip), 2);
    Run(onClip, kStart, {});
    ASSERT_EQ(Channels(), std::vector<std::string>{"clip:beep"});
    EXPECT_EQ(mixer->channels->inPoint, 0);
    EXPECT_EQ(mixer->channels->loops, 0);
    // A soundId naming no sound character starts nothing.
    onClip.value.object->SetNumber("soundId", 3, 0);
    // Character 3 is the sprite, so the count stays at the one beep channel already there.
    Run(onClip, kStart, {});
    EXPECT_EQ(Channels().size(), 1u);
}

TEST_F(SoundStartStop, StopByNameAndWithoutOnAClipAndOnThePlayer) {
    // Rebuilds the same four channels for each case, in the order root:tone, root:beep, clip:tone,
    // clip:beep. Each attachSound replaces the object's soundId, yet the channel started before it
    // stays.
    auto startAll = [&] {
        mixer->RemoveAll();
        for (ScriptAtom* s : {&global, &onClip}) {
            for (const char* name : {"tone", "beep"}) {
                Run(*s, kAttachSound, {name});
                Run(*s, kStart, {});
            }
        }
        ASSERT_EQ(Channels().size(), 4u);
    };
    struct Case {
        bool clip;
        const char* name;
        // Compared in list order, so the names must follow the order in which startAll starts
        // them.
        std::vector<std::string> left;
    };
    // A name limits stop to the channels of its own owner: the player's stop("tone") leaves
    // clip:tone. Without a name, a clip's stop removes both of its channels, while the player's
    // removes all four, the clip's included.
    const Case cases[] = {
        {true, "beep", {"root:tone", "root:beep", "clip:tone"}},
        {false, "tone", {"root:beep", "clip:tone", "clip:beep"}},
        {true, nullptr, {"root:tone", "root:beep"}},
        {false, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip ? "clip " : "player ") + (c.name ? c.name : "(all)"));
        startAll();
        Run(c.clip ? onClip : global, kStop, c.name ? std::vector<const char*>{c.name} : std::vector<const char*>{});
        EXPECT_EQ(Channels(), c.left);
    }
}

}  // namespace
}  // namespace flash
