// The Sound native's transforms on the test player: a clip's timeline transform through "target",
// the player's global one without it, the pan rules (no clamping), the 32-bit saturation of the
// volume (NaN reads back as INT32_MIN), and nothing for a target that names no clip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flash/script/script_builtins.h"
#include "tests/flash/player/splayer_test_player.h"

namespace flash {
namespace {

class SoundNative : public ::testing::Test {
protected:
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
        info.args = args.empty() ? nullptr : args.data();
        info.data = data;
        info.thisAtom.Copy(sound, 0);
        SoundDispatchProc(info);
        info.args = nullptr;
        return info.result.kind == kVYAtomNumber ? info.result.value.number : NAN;
    }

    TestPlayer p;
};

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
    const Case cases[] = {{-30, 100, 70, -30}, {150, -50, 100, 50}, {30, 70, 100, 30}, {0, 100, 100, 0},
                          {-250, 100, -150, 50}, {1e12, -2147483547, 100, -2147483447.0}};  // saturated to INT32_MAX
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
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
    args[0].value.object->SetNumber("lr", 25.5, 0);
    args[0].value.object->SetNumber("rl", -3e10, 0);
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
    EXPECT_EQ(x.leftFromRight, -2147483647 - 1) << "rl saturated";
    EXPECT_EQ(x.leftFromLeft, 100);
    EXPECT_EQ(x.rightFromRight, 100);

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

}  // namespace
}  // namespace flash
