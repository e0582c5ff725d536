// The movie clip native on a movie made in memory, played on the headless player with the
// recording display: attachMovie (a used depth replaced, a mask's clip depth), swapDepths (by
// number and by target, another parent refused), localToGlobal and globalToLocal (only number
// coordinates, results in whole twips), hitTest (the box, the shape flag through the display's
// shape test, two clips), getBounds (own space, another clip's space, the empty box) and the byte
// counts of the root and of a sprite while the movie loads and after. swapDepths once more on the
// display list itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flash/display/display_list.h"
#include "flash/player/recording_display.h"
#include "flash/script/script_builtins.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using testing::MovieBytes;
using testing::Text;

enum { kAttach = 0, kSwap, kToGlobal, kToLocal, kHitTest, kGetBounds, kBytesTotal, kBytesLoaded };

std::vector<uint8_t> Le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A rectangle record of 16-bit fields.
std::vector<uint8_t> Rect(int xmin, int xmax, int ymin, int ymax) {
    std::vector<uint8_t> out;
    uint64_t acc = 16;
    int have = 5;
    for (int v : {xmin, xmax, ymin, ymax}) {
        acc = acc << 16 | (static_cast<uint32_t>(v) & 0xFFFF);
        have += 16;
        while (have >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (have - 8)));
            have -= 8;
        }
    }
    if (have) out.push_back(static_cast<uint8_t>(acc << (8 - have)));
    return out;
}

// Shape 1 covers (0,0)-(2000,1000) twips. Sprite 2 shows it at depth 1; sprite 3 is empty. Both
// are exported ("box", "empty"). The root places sprite 2 as "clip" (depth 1), sprite 2 as "other"
// (depth 2) and sprite 2 as "mask" masking up to depth 10 (depth 3).
std::vector<uint8_t> Movie() {
    MovieBytes m(1);
    m.Tag(2, Cat({Le16(1), Rect(0, 2000, 0, 1000), {0, 0, 0}}));
    m.Tag(39, Cat({Le16(2), Le16(1), Le16(26 << 6 | 5), {0x02}, Le16(1), Le16(1), {0x40, 0x00}, {0x00, 0x00}}));
    m.Tag(39, Cat({Le16(3), Le16(1), {0x40, 0x00}, {0x00, 0x00}}));
    m.Tag(56, Cat({Le16(2), Le16(2), Text("box"), Le16(3), Text("empty")}));
    m.Tag(26, Cat({{0x22}, Le16(1), Le16(2), Text("clip")}));
    m.Tag(26, Cat({{0x22}, Le16(2), Le16(2), Text("other")}));
    m.Tag(26, Cat({{0x62}, Le16(3), Le16(2), Text("mask"), Le16(10)}));
    m.Show();
    m.End();
    return m.Bytes();
}

class MovieClipNative : public ::testing::Test {
protected:
    void SetUp() override {
        bytes = Movie();
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        movie->PushDataComplete();
        ASSERT_NE(Clip("clip"), nullptr);
        display.Take();
    }
    SObject* Root() { return movie->rootObject; }
    // The object of a path from level 0 (null when none).
    SObject* Clip(const char* path) {
        ScriptThread* t = player.FindTarget(Root(), path);
        return t ? t->rootObject : nullptr;
    }
    // An argument: a number, a string, a boolean or a copy of an atom.
    struct Arg {
        int kind = kVYAtomNumber;
        double n = 0;
        const char* s = nullptr;
        ScriptAtom* atom = nullptr;
    };
    static Arg Num(double d) { return Arg{kVYAtomNumber, d, nullptr, nullptr}; }
    static Arg Str(const char* text) { return Arg{kVYAtomString, 0, text, nullptr}; }
    static Arg Bool(int b) { return Arg{kVYAtomBoolean, static_cast<double>(b), nullptr, nullptr}; }
    static Arg Ref(ScriptAtom& a) { return Arg{kVYAtomObject, 0, nullptr, &a}; }
    static void Fill(ScriptAtom& to, const Arg& a) {
        if (a.atom) to.Copy(*a.atom, 0);
        else if (a.kind == kVYAtomString) to.SetString(const_cast<char*>(a.s), 1);
        else if (a.kind == kVYAtomBoolean) to.SetBoolean(a.n != 0);
        else to.SetNumber(a.n);
    }
    // The method on the clip of path with the arguments; the result into out.
    void Call(const char* path, int method, const std::vector<Arg>& args = {}, ScriptAtom* out = nullptr) {
        std::vector<ScriptAtom> atoms(args.size());
        for (size_t i = 0; i < args.size(); ++i) Fill(atoms[i], args[i]);
        NativeInfo info;
        info.player = &player;
        info.thread = movie;
        info.numArgs = static_cast<int32_t>(atoms.size());
        info.args = atoms.empty() ? nullptr : atoms.data();
        info.data = static_cast<uint32_t>(method);
        info.thisAtom.SetMovieClip(const_cast<char*>(path), 1);
        MovieDispatchProc(info);
        info.args = nullptr;
        if (out) out->Copy(info.result, 0);
    }
    // hitTest's answer: 1, 0, or -1 when it is no boolean.
    int Hit(const char* path, const std::vector<Arg>& args = {}) {
        ScriptAtom r;
        Call(path, kHitTest, args, &r);
        return r.kind == kVYAtomBoolean ? (r.value.boolean ? 1 : 0) : -1;
    }
    void Point(ScriptAtom& o, const Arg& x, const Arg& y) {
        ASSERT_TRUE(o.NewObject(&player, -1));
        ScriptAtom v;
        Fill(v, x);
        o.value.object->SetSlot("x", v, 0, 0);
        ScriptAtom w;
        Fill(w, y);
        o.value.object->SetSlot("y", w, 0, 0);
    }
    double Get(ScriptAtom& o, const char* name) {
        ScriptAtom v;
        if (o.kind != kVYAtomObject || !player.GetVariable(o.value.object, name, v) || v.kind != kVYAtomNumber) {
            return -99999;
        }
        return v.value.number;
    }
    static void Translate(SObject* o, int tx, int ty) {
        o->matrix.tx = tx;
        o->matrix.ty = ty;
    }

    HeadlessPlayer player;
    RecordingDisplay display{&player};
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
};

TEST_F(MovieClipNative, AttachMovieReplacesTheDepthAndTakesAMasksClipDepth) {
    // A used depth (script depth -16383 is display depth 1, where "clip" is) is emptied first.
    Call("_level0", kAttach, {Str("empty"), Str("fresh"), Num(-16383.5)});
    const std::vector<std::string> log = display.Take();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "RemoveObject depth 1");
    EXPECT_EQ(log[1], "PlaceObject depth 1 char 0x0003 type 6 flags 0x22 identity");
    SObject* fresh = SPlayer::ChildAt(Root(), 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->name, "fresh");
    EXPECT_EQ(fresh->ratio, 0xFFFF);
    EXPECT_EQ(fresh->clipDepth, 0);
    EXPECT_EQ(Clip("clip"), nullptr) << "the clip that was there is gone";

    // Under the mask clip the instance masks as far as its parent does.
    Call("mask", kAttach, {Str("box"), Str("inner"), Num(5)});
    SObject* inner = Clip("mask.inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->depth, 16389);
    EXPECT_EQ(inner->clipDepth, 10);
    EXPECT_EQ(display.Take().at(1), "PlaceObject depth 16389 char 0x0002 type 6 flags 0x62 identity");
    ASSERT_NE(Clip("mask.inner")->firstChild, nullptr) << "the attached sprite played its first frame";

    // Missing symbol, missing clip or too few arguments: nothing.
    Call("_level0", kAttach, {Str("nothing"), Str("n"), Num(7)});
    Call("nowhere", kAttach, {Str("box"), Str("n"), Num(7)});
    Call("_level0", kAttach, {Str("box"), Str("n")});
    EXPECT_TRUE(display.Take().empty());
    EXPECT_EQ(Clip("n"), nullptr);
}

TEST_F(MovieClipNative, SwapDepths) {
    SObject* clip = Clip("clip");
    SObject* other = Clip("other");
    // To script depth 5: nothing there, the clip moves alone.
    Call("clip", kSwap, {Num(5.9)});
    EXPECT_EQ(clip->depth, 16389);
    EXPECT_EQ(display.Take(), std::vector<std::string>{"SwapObjects depth 1 and 16389"});
    EXPECT_EQ(clip->scripted, 1);
    // "other" to script depth 5 trades places with the clip.
    clip->scripted = other->scripted = clip->modified = other->modified = 0;
    Call("other", kSwap, {Num(5)});
    EXPECT_EQ(other->depth, 16389);
    EXPECT_EQ(clip->depth, 2);
    for (SObject* o : {clip, other}) {
        EXPECT_EQ(o->scripted, 1);
        EXPECT_EQ(o->modified, 1);
    }
    // By target, with the same parent; the children stay in depth order.
    Call("clip", kSwap, {Str("mask")});
    EXPECT_EQ(clip->depth, 3);
    EXPECT_EQ(Clip("mask")->depth, 2);
    std::vector<int> depths;
    for (SObject* c = Root()->firstChild; c; c = c->next) depths.push_back(c->depth);
    EXPECT_EQ(depths, (std::vector<int>{2, 3, 16389}));
    display.Take();
    // Another parent, a missing target, a negative depth, no argument: nothing.
    Call("clip", kAttach, {Str("empty"), Str("kid"), Num(1)});
    display.Take();
    ASSERT_NE(Clip("clip.kid"), nullptr);
    Call("clip.kid", kSwap, {Str("other")});
    Call("clip", kSwap, {Str("clip.kid")});
    Call("clip", kSwap, {Str("nowhere")});
    Call("clip", kSwap, {Num(-16385)});
    Call("clip", kSwap);
    EXPECT_TRUE(display.Take().empty());
    EXPECT_EQ(clip->depth, 3);
}

TEST_F(MovieClipNative, PointsBetweenSpaces) {
    SObject* clip = Clip("clip");
    Translate(clip, 200, 400);
    clip->matrix.a = clip->matrix.d = 0x20000;  // scaled by 2
    struct Case {
        int method;
        double x, y;
        double wantX, wantY;
    };
    const Case cases[] = {
        {kToGlobal, 1, 2, 12, 24},          // (20, 40) twips x 2 + (200, 400)
        {kToLocal, 12, 24, 1, 2},
        {kToLocal, 10.333, 20, 0.15, 0},       // 206.66 twips truncates to 206: (206 - 200) / 2
        {kToGlobal, 0.0333, -0.07, 10, 19.9},  // 0.666 twips truncates to 0, -1.4 to -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.x));
        ScriptAtom pt;
        Point(pt, Num(c.x), Num(c.y));
        Call("clip", c.method, {Ref(pt)});
        const double gx = Get(pt, "x"), gy = Get(pt, "y");
        EXPECT_DOUBLE_EQ(gx, c.wantX);
        EXPECT_DOUBLE_EQ(gy, c.wantY);
        EXPECT_NEAR(gx * 20, std::round(gx * 20), 1e-9) << "whole twips";
        EXPECT_NEAR(gy * 20, std::round(gy * 20), 1e-9) << "whole twips";
    }
    // A string coordinate, a second argument or a missing clip leave the point alone.
    ScriptAtom text;
    Point(text, Str("3"), Num(4));
    Call("clip", kToLocal, {Ref(text)});
    ScriptAtom v;
    ASSERT_TRUE(player.GetVariable(text.value.object, "x", v));
    EXPECT_EQ(v.kind, kVYAtomString);
    EXPECT_EQ(Get(text, "y"), 4);
    ScriptAtom pt;
    Point(pt, Num(3), Num(4));
    Call("clip", kToGlobal, {Ref(pt), Num(1)});
    Call("nowhere", kToGlobal, {Ref(pt)});
    EXPECT_EQ(Get(pt, "x"), 3);
    EXPECT_EQ(Get(pt, "y"), 4);
}

TEST_F(MovieClipNative, HitTests) {
    SObject* clip = Clip("clip");
    Translate(clip, 2000, 2000);  // the box (2000,2000)-(4000,3000) twips: pixels 100-200 x 100-150
    // The shape covers only the box's left half on the device (the camera maps twips 1:1 here).
    player.client = SRECT{0, 11000, 0, 8000};
    ASSERT_NE(clip->firstChild, nullptr);
    display.shapeRects.push_back({clip->firstChild, SRECT{2000, 2800, 2000, 3000}});
    struct Case {
        double x, y;
        int shape;  // -1: no flag
        bool want;
    };
    const Case cases[] = {
        {150, 120, -1, true}, {150, 120, 0, true}, {150, 120, 1, false},  // inside the box, off the shape
        {120, 120, 1, true},  {99, 120, -1, false}, {99.99, 120, -1, false},
        {100, 100, -1, true}, {200, 150, -1, true}, {201, 150, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.shape));
        std::vector<Arg> args{Num(c.x), Num(c.y)};
        if (c.shape >= 0) args.push_back(Bool(c.shape));
        EXPECT_EQ(Hit("clip", args), c.want ? 1 : 0);
    }
    // The shape test gets the device point scaled by the supersampling factor.
    display.superSample = 4;
    display.shapeRects.back().bounds = SRECT{8000, 11200, 8000, 12000};
    display.Take();
    EXPECT_EQ(Hit("clip", {Num(120), Num(120), Num(1)}), 1);
    EXPECT_EQ(display.Take(), std::vector<std::string>{"HitTestShape depth 1 at 9600,9600 hit"});

    // Two clips: their global boxes; "other" sits at the origin, (0,0)-(2000,1000).
    EXPECT_EQ(Hit("clip", {Str("other")}), 0);
    Translate(Clip("other"), 1000, 1500);
    EXPECT_EQ(Hit("clip", {Str("other")}), 1);
    EXPECT_EQ(Hit("clip", {Str("nowhere")}), 0);
    EXPECT_EQ(Hit("clip"), 0);
    EXPECT_EQ(Hit("nowhere", {Num(0), Num(0)}), 0);
}

TEST_F(MovieClipNative, GetBounds) {
    SObject* clip = Clip("clip");
    struct Case {
        const char* path;
        std::vector<Arg> args;
        double xMin, xMax, yMin, yMax;
    };
    // Rotated by 90 degrees, scaled and moved: its own space ignores all that.
    clip->matrix = MATRIX{0, 0x20000, -0x30000, 0, 5000, 7000};
    Translate(Clip("other"), 400, 200);
    Clip("other")->matrix.a = Clip("other")->matrix.d = 0x20000;
    const Case cases[] = {
        {"clip", {}, 0, 100, 0, 50},
        {"clip", {Str("clip")}, 0, 100, 0, 50},
        // In the root's space: x' = -3 y + 5000, y' = 2 x + 7000 (twips).
        {"clip", {Str("_level0")}, 100, 250, 350, 550},
        // The root's own box holds every child's; "other" is twice as large in the root.
        {"other", {Str("_level0")}, 20, 220, 10, 110},
        {"_level0", {Str("other")}, -10, 115, -5, 270},
        {"empty", {}, -107374182.4, -107374182.4, -107374182.4, -107374182.4},
    };
    Call("_level0", kAttach, {Str("empty"), Str("empty"), Num(50)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.args.size()));
        ScriptAtom r;
        Call(c.path, kGetBounds, c.args, &r);
        ASSERT_EQ(r.kind, kVYAtomObject);
        EXPECT_DOUBLE_EQ(Get(r, "xMin"), c.xMin);
        EXPECT_DOUBLE_EQ(Get(r, "xMax"), c.xMax);
        EXPECT_DOUBLE_EQ(Get(r, "yMin"), c.yMin);
        EXPECT_DOUBLE_EQ(Get(r, "yMax"), c.yMax);
    }
    EXPECT_EQ(clip->matrix.b, 0x20000) << "the matrix is restored";
    for (const char* path : {"clip", "nowhere"}) {
        ScriptAtom r;
        Call(path, kGetBounds, {Str("nowhere")}, &r);
        EXPECT_EQ(r.kind, kVYAtomUndefined) << path;
    }
}

// The display list swaps as the player's tree does: each clip takes the other's depth.
TEST(MovieClipSwap, OnTheDisplayList) {
    const std::vector<uint8_t> bytes = Movie();
    HeadlessPlayer player;
    DisplayList display(&player);
    ScriptPlayer* movie = player.Level0();
    movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    movie->PushDataComplete();
    auto swap = [&](const char* path, double depth) {
        ScriptAtom arg;
        arg.SetNumber(depth);
        NativeInfo info;
        info.player = &player;
        info.thread = movie;
        info.numArgs = 1;
        info.args = &arg;
        info.data = kSwap;
        info.thisAtom.SetMovieClip(const_cast<char*>(path), 1);
        MovieDispatchProc(info);
        info.args = nullptr;
    };
    ScriptThread* clip = player.FindTarget(movie->rootObject, "clip");
    ScriptThread* other = player.FindTarget(movie->rootObject, "other");
    ASSERT_TRUE(clip && other);
    swap("clip", 5);
    swap("other", 5);
    EXPECT_EQ(other->rootObject->depth, 16389);
    EXPECT_EQ(clip->rootObject->depth, 2);
    EXPECT_EQ(clip->rootObject->scripted, 1);
    std::vector<int> depths;
    for (SObject* c = movie->rootObject->firstChild; c; c = c->next) depths.push_back(c->depth);
    EXPECT_EQ(depths, (std::vector<int>{2, 3, 16389}));
}

TEST(MovieClipBytes, RootAndSpriteWhileLoadingAndAfter) {
    const std::vector<uint8_t> bytes = Movie();
    HeadlessPlayer player;
    RecordingDisplay display(&player);
    ScriptPlayer* movie = player.Level0();
    // The sprite's definition data: DefineSprite 2's length less its id and frame count.
    const int32_t spriteLength = 7 + 2 + 2;  // PlaceObject2, ShowFrame, End
    auto call = [&](const char* path, int method) {
        NativeInfo info;
        info.player = &player;
        info.thread = movie;
        info.data = static_cast<uint32_t>(method);
        info.thisAtom.SetMovieClip(const_cast<char*>(path), 1);
        MovieDispatchProc(info);
        return info.result.kind == kVYAtomNumber ? info.result.value.number : -1;
    };
    // All but the last 4 bytes (ShowFrame's rest and End): the frame is not complete yet, but
    // the places are there once the first frame can be built; stop one tag short of ShowFrame.
    const long part = static_cast<long>(bytes.size()) - 4;
    movie->PushDataBuf(bytes.data(), part);
    movie->PushDataComplete();
    EXPECT_EQ(call("_level0", kBytesTotal), static_cast<double>(bytes.size()));
    EXPECT_EQ(call("_level0", kBytesLoaded), static_cast<double>(part));
    movie->PushDataBuf(bytes.data() + part, 4);
    movie->PushDataComplete();
    EXPECT_EQ(call("_level0", kBytesTotal), static_cast<double>(bytes.size()));
    EXPECT_EQ(call("_level0", kBytesLoaded), static_cast<double>(bytes.size()));
    ASSERT_NE(player.FindTarget(movie->rootObject, "clip"), nullptr);
    EXPECT_EQ(call("clip", kBytesTotal), spriteLength);
    EXPECT_EQ(call("clip", kBytesLoaded), spriteLength);
    EXPECT_EQ(call("nowhere", kBytesTotal), -1) << "undefined";
}

}  // namespace
}  // namespace flash
