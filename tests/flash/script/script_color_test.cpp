// The Color native on the test player's clips: setRGB's add terms and getRGB, setTransform's
// terms kept or set (unclamped 16-bit, saturated from the number), getTransform's numbers, the
// transform's flags after each change, and nothing without a target clip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flash/raster/color_transform.h"
#include "flash/script/script_builtins.h"
#include "tests/flash/player/splayer_test_player.h"

namespace flash {
namespace {

// Calls ColorDispatchProc directly, without compiled actions, and checks what it leaves in the
// transform of the player's clip a. A fresh player for each test means no terms carry over from
// another.
class ColorNative : public ::testing::Test {
protected:
    // A Color-like object whose "target" is the text given (none for null).
    void NewColor(ScriptAtom& o, const char* target) {
        ASSERT_TRUE(o.NewObject(&p, -1));
        // With null the property is missing altogether, which is a different case from a target
        // naming no clip.
        if (target) o.value.object->SetVariable("target", target, 0);
    }
    // Method data on color with the arguments, called from level 0's timeline.
    void Run(ScriptAtom& color, uint32_t data, std::vector<ScriptAtom>& args, ScriptAtom* result = nullptr) {
        NativeInfo info;
        info.player = &p;
        info.thread = p.level0;
        info.numArgs = static_cast<int32_t>(args.size());
        info.args = args.empty() ? nullptr : args.data();
        info.data = data;
        info.thisAtom.Copy(color, 0);
        ColorDispatchProc(info);
        // The vector owns the arguments, so info gives up its pointer before it goes out of scope;
        // the result is copied out for the same reason.
        info.args = nullptr;
        if (result) result->Copy(info.result, 0);
    }
    // The data value picks the method: 0 is setRGB, 1 setTransform, 2 getRGB and 3 getTransform.
    void RunNumber(ScriptAtom& color, uint32_t data, double n) {
        std::vector<ScriptAtom> args(1);
        args[0].SetNumber(n);
        Run(color, data, args);
    }
    // setTransform with an object of the given numbers.
    void SetTransform(ScriptAtom& color, const std::vector<std::pair<const char*, double>>& terms) {
        std::vector<ScriptAtom> args(1);
        ASSERT_TRUE(args[0].NewObject(&p, -1));
        for (const auto& t : terms) args[0].value.object->SetNumber(t.first, t.second, 0);
        Run(color, 1, args);
    }
    double GetNumber(ScriptObject* o, const char* name) {
        ScriptAtom v;
        EXPECT_TRUE(p.GetVariable(o, name, v)) << name;
        // No test expects -99999, so a property of another kind fails the caller's comparison.
        return v.kind == kVYAtomNumber ? v.value.number : -99999;
    }

    TestPlayer p;
};

TEST_F(ColorNative, SetRGBGetRGBAndTheFlags) {
    ScriptAtom color;
    NewColor(color, "a");
    // Moved off the neutral 256, so that a setRGB which reset alpha would be noticed.
    p.a->cxform.alphaMul = 200;
    RunNumber(color, 0, 3368601);  // 0x336699
    // A reference, so the checks after the later calls see the clip's current terms.
    const ColorTransform& cx = p.a->cxform;
    EXPECT_EQ(cx.redAdd, 51);
    EXPECT_EQ(cx.greenAdd, 102);
    EXPECT_EQ(cx.blueAdd, 153);
    EXPECT_EQ(cx.redMul, 0);
    EXPECT_EQ(cx.greenMul, 0);
    EXPECT_EQ(cx.blueMul, 0);
    EXPECT_EQ(cx.alphaMul, 200) << "alpha is left alone";
    // Mul is set because the colour multipliers are 0, not 256, and Add because the add terms
    // aren't 0.
    EXPECT_EQ(cx.flags, static_cast<uint32_t>(kVYColorTransformMul | kVYColorTransformAdd));
    EXPECT_EQ(p.a->modified, 1);
    EXPECT_EQ(p.a->scripted, 1);
    std::vector<ScriptAtom> none;
    ScriptAtom rgb;
    Run(color, 2, none, &rgb);
    ASSERT_EQ(rgb.kind, kVYAtomNumber);
    EXPECT_EQ(rgb.value.number, 3368601);
    // A value beyond 32 bits saturates before its bytes are taken (0x7FFFFFFF), NaN is INT32_MIN.
    RunNumber(color, 0, 1e20);
    // The low three bytes of 0x7FFFFFFF are all FF.
    EXPECT_EQ(cx.redAdd, 255);
    EXPECT_EQ(cx.blueAdd, 255);
    RunNumber(color, 0, NAN);
    // INT32_MIN is 0x80000000, whose low three bytes are 0. The add terms vanish and the Add flag
    // goes with them, while the zero multipliers keep Mul.
    EXPECT_EQ(cx.redAdd, 0);
    EXPECT_EQ(cx.blueAdd, 0);
    EXPECT_EQ(cx.flags, static_cast<uint32_t>(kVYColorTransformMul));
}

TEST_F(ColorNative, SetTransformAndGetTransform) {
    ScriptAtom color;
    NewColor(color, "_level0.a");
    ColorTransform& cx = p.a->cxform;
    SetTransform(color, {{"ra", 50}});
    // Percent becomes 256ths: 50 x 256 / 100 = 128. Terms the object doesn't name keep their
    // values.
    EXPECT_EQ(cx.redMul, 128);
    EXPECT_EQ(cx.greenMul, 256);
    EXPECT_EQ(cx.blueMul, 256);
    EXPECT_EQ(cx.alphaMul, 256);
    EXPECT_EQ(cx.redAdd, 0);
    EXPECT_EQ(cx.flags, static_cast<uint32_t>(kVYColorTransformMul));
    // This call starts from the terms the previous one left, not from a neutral transform.
    SetTransform(color, {{"ra", 100}, {"gb", -20.7}, {"ab", 40000}, {"ba", 12800 * 2}});
    EXPECT_EQ(cx.redMul, 256);
    EXPECT_EQ(cx.greenAdd, -20) << "truncated toward zero";
    EXPECT_EQ(cx.alphaAdd, static_cast<int16_t>(40000 - 65536)) << "16 bits, unclamped";
    EXPECT_EQ(cx.blueMul, 0) << "25600 x 256 / 100 = 65536 wraps to 0";
    EXPECT_EQ(cx.flags, static_cast<uint32_t>(kVYColorTransformMul | kVYColorTransformAdd));
    SetTransform(color, {{"ba", 1e300}});
    EXPECT_EQ(cx.blueMul, -1) << "saturated to 0x7FFFFFFF, then its low 16 bits";
    std::vector<ScriptAtom> none;
    ScriptAtom t;
    Run(color, 3, none, &t);
    ASSERT_EQ(t.kind, kVYAtomObject);
    ScriptObject* o = t.value.object;
    EXPECT_EQ(GetNumber(o, "ra"), 100);
    EXPECT_EQ(GetNumber(o, "ga"), 100);
    // The way back isn't rounded: -1 x 100 / 256 = -0.390625.
    EXPECT_EQ(GetNumber(o, "ba"), -0.390625);
    EXPECT_EQ(GetNumber(o, "gb"), -20);
    EXPECT_EQ(GetNumber(o, "ab"), 40000 - 65536);
    EXPECT_EQ(GetNumber(o, "rb"), 0);
    // All four multipliers return to 256 and the two changed add terms to 0; rb and bb were never
    // set. The flags must therefore be worked out anew from the terms, not just added to.
    SetTransform(color, {{"ra", 100}, {"ga", 100}, {"ba", 100}, {"aa", 100}, {"gb", 0}, {"ab", 0}});
    EXPECT_EQ(cx.flags, 0u);
}

TEST_F(ColorNative, NoTargetOrAMissingOneDoesNothing) {
    // The cast gives the list's elements one common type.
    for (const char* target : {static_cast<const char*>(nullptr), "nothere", "a.b.c"}) {
        SCOPED_TRACE(target ? target : "(none)");
        ScriptAtom color;
        NewColor(color, target);
        RunNumber(color, 0, 3368601);
        std::vector<ScriptAtom> none;
        ScriptAtom rgb;
        Run(color, 2, none, &rgb);
        EXPECT_EQ(rgb.kind, kVYAtomUndefined);
        // A target that can't be found must not fall back on the clip the other tests change.
        EXPECT_EQ(p.a->cxform.redAdd, 0);
        EXPECT_EQ(p.a->modified, 0);
    }
}

}  // namespace
}  // namespace flash
