// Movie-clip properties by index, by atom and by name, their compatibility forms and limits; the
// conversions between local and stage coordinates against a long double matrix product.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "flash/swf/script_player.h"
#include "tests/flash/player/splayer_test_player.h"

namespace flash {
namespace {

double Num(TestPlayer& p, ScriptThread* t, int index) {
    ScriptAtom v;
    EXPECT_EQ(p.GetPropertyAtom(t, index, v), 1) << index;
    return p.ToNumber(v, 0);
}

std::string Text(TestPlayer& p, ScriptThread* t, int index) { return p.Take(p.GetPropertyStr(t, index)); }

TEST(FlashProperties, TheCasesOfTheTable) {
    struct Case {
        const char* what;
        int index;
        double set;
        double read;
    } cases[] = {
        {"_x 10.07 reads 10.05", 0, 10.07, 10.05},
        {"_y -3", 1, -3, -3},
        {"_alpha 50", 6, 50, 50},
        {"_rotation 270 reads -90", 10, 270, -90},
        {"_rotation -200 reads 160", 10, -200, 160},
        {"_xscale 250", 2, 250, 250},
        {"_soundbuftime 7.9", 18, 7.9, 7},
        {"_focusrect 0", 17, 0, 0},
    };
    // A new player for each case, since some properties, such as _soundbuftime, are kept on the
    // player and not on the clip.
    for (const Case& c : cases) {
        TestPlayer p;
        ScriptThread* t = p.a->thread;
        p.SetProperty(t, c.index, c.set);
        EXPECT_NEAR(Num(p, t, c.index), c.read, 1e-9) << c.what;
    }
    TestPlayer p;
    ScriptThread* t = p.a->thread;
    p.SetProperty(t, 0, 10.07);
    // Positions are stored in whole twentieths: 10.07 * 20 = 201.4 is kept as 201, which reads
    // back as 201 / 20 = 10.05.
    EXPECT_EQ(p.a->matrix.tx, 201);
    EXPECT_EQ(p.a->scripted, 1);
    p.SetProperty(t, 6, 50);
    // Alpha is a fraction of 256: 50 percent gives 128.
    EXPECT_EQ(p.a->cxform.alphaMul, 128);
    EXPECT_NE(p.a->cxform.flags, 0u);
    // _width -5 and _height -1 change nothing; read-only indexes have no setter.
    const MATRIX before = p.a->matrix;
    p.SetProperty(t, 8, -5);
    p.SetProperty(t, 9, -1);
    // The list also holds indexes outside the table, 22 past its end and -1, the result of
    // GetPropertyFromName for an unknown name. The matrix is what gets compared afterwards.
    for (int ro : {4, 5, 11, 12, 13, 14, 15, 19, 20, 21, 22, -1}) p.SetProperty(t, ro, 3);
    EXPECT_TRUE(MatrixEqual(&p.a->matrix, &before, 0));
    // _visible does not set the script-moved flag.
    p.b->scripted = 0;
    p.SetProperty(p.b->thread, 7, 0);
    EXPECT_EQ(p.b->visible, 0);
    EXPECT_EQ(p.b->scripted, 0);
    ScriptAtom v;
    ASSERT_EQ(p.GetPropertyAtom(p.b->thread, 7, v), 1);
    EXPECT_EQ(v.kind, kVYAtomBoolean);
}

TEST(FlashProperties, ReadOnlyAndPlayerWideOnes) {
    TestPlayer p;
    // A clip without a name shows as ? in its path, and a clip on level 2 has that level as its
    // prefix.
    EXPECT_EQ(Text(p, p.unnamed->thread, 11), "/a/?");
    EXPECT_EQ(Text(p, p.a2->thread, 11), "_level2/a");
    // _framesloaded: a main timeline's frames loaded, at most its frame count; a sprite's count.
    ScriptPlayer* m = p.Level0();
    m->frameCount = 10;
    m->framesLoaded = 3;
    EXPECT_EQ(Num(p, m, 12), 3);
    m->framesLoaded = 16000;
    EXPECT_EQ(Num(p, m, 12), 10);
    p.a->thread->frameCount = 4;
    EXPECT_EQ(Num(p, p.a->thread, 12), 4);
    p.a->thread->currentFrame = 2;
    // currentFrame counts from zero and the property from one, so 2 reads as 3.
    EXPECT_EQ(Num(p, p.a->thread, 4), 3);
    EXPECT_EQ(Num(p, p.a->thread, 5), 4);
    EXPECT_EQ(Text(p, p.a->thread, 13), "a");
    // _highquality 2 is best quality; then 1 and 0.
    p.SetProperty(m, 16, 2);
    EXPECT_STREQ(p.GetQualityStr(), "BEST");
    EXPECT_EQ(Num(p, m, 16), 2);
    p.SetProperty(m, 16, 1);
    EXPECT_STREQ(p.GetQualityStr(), "HIGH");
    p.SetProperty(m, 16, 0);
    EXPECT_EQ(Text(p, m, 19), "LOW");
    p.SetPropertyStr(m, 19, "medium");
    EXPECT_STREQ(p.GetQualityStr(), "MEDIUM");
    p.SetPropertyStr(m, 19, "nonsense");
    EXPECT_STREQ(p.GetQualityStr(), "MEDIUM");
    // _xmouse and _ymouse in the clip's own space.
    p.a->matrix = MATRIX{0x20000, 0, 0, 0x20000, 200, 400};
    p.mouse = SPOINT{600, 1200};
    // 0x20000 is a scale of 2 in 16.16 fixed point. The inverse gives (600 - 200) / 2 = 200 and
    // (1200 - 400) / 2 = 400, then 20 units to the pixel make 10 and 20.
    EXPECT_EQ(Num(p, p.a->thread, 20), 10);
    EXPECT_EQ(Num(p, p.a->thread, 21), 20);
    // Null timelines and indexes past the table.
    ScriptAtom v;
    // Starts as a number, so that the check for undefined below shows a refused read overwriting
    // the result and not just leaving it.
    v.SetNumber(1);
    EXPECT_EQ(p.GetPropertyAtom(nullptr, 0, v), 0);
    EXPECT_EQ(p.GetPropertyAtom(p.a->thread, 22, v), 0);
    EXPECT_EQ(v.kind, kVYAtomUndefined);
    EXPECT_EQ(p.GetPropertyStr(p.a->thread, 40), nullptr);
    EXPECT_EQ(p.GetPropertyFromName("_X"), 0);
    EXPECT_EQ(p.GetPropertyFromName("_ymouse"), 21);
    EXPECT_EQ(p.GetPropertyFromName("x"), -1);
    EXPECT_EQ(p.GetPropertyFromName("_nope"), -1);
    EXPECT_EQ(p.GetPropertyFromName(nullptr), -1);
}

TEST(FlashProperties, VisibleOffTakesTheFocusFromInside) {
    TestPlayer p;
    SObject* field = p.PlaceObject(p.b, 3, "t", kVYCharEditText);
    p.focusedEdit = field;
    p.SetProperty(p.unnamed->thread, 7, 0);  // a sibling: the focus stays
    EXPECT_EQ(p.focusedEdit, field);
    // The field sits in b, which is inside a, so hiding an ancestor two steps up is enough to
    // clear the focus.
    p.SetProperty(p.a->thread, 7, 0);
    EXPECT_EQ(p.focusedEdit, nullptr);
    // A focused button loses its focus rectangle.
    SObject* button = p.PlaceObject(p.a2, 2, "k", kVYCharButton);
    p.focus.object = button;
    p.focusRect = SRECT{0, 100, 0, 100};
    p.SetProperty(p.a2->thread, 7, 0);
    EXPECT_EQ(p.focus.object, nullptr);
    EXPECT_TRUE(RectIsEmpty(&p.focusRect));
}

TEST(FlashProperties, CompatibilityForms) {
    TestPlayer p;
    ScriptThread* t = p.a->thread;
    // The first argument of InContext picks the mode: 1 runs the body in compatibility, 0 outside
    // it.
    p.InContext(1, [&] {
        p.a->matrix = MATRIX{0x10000, 0, 0, 0x10000, 0, 0};
        p.SetProperty(t, 2, 200);
        EXPECT_EQ(p.a->matrix.a, 0x20000);
        EXPECT_EQ(p.a->matrix.b, 0);
        EXPECT_NEAR(Num(p, t, 2), 200, 1e-9);
        // Within the tolerance of 16 units: the matrix stays.
        p.SetProperty(t, 2, 200.02);
        // 200.02 percent would be about 131085, 13 units from the present 131072, so the write is
        // dropped.
        EXPECT_EQ(p.a->matrix.a, 0x20000);
        p.SetProperty(t, 3, 50);
        EXPECT_EQ(p.a->matrix.d, 0x8000);
        EXPECT_NEAR(Num(p, t, 3), 50, 1e-9);
        // Rotation keeps both lengths and the skew.
        p.SetProperty(t, 10, 90);
        // The x axis (a, b) has length 2 and turns from (2, 0) to (0, 2); the y axis (c, d) has
        // length 0.5 and turns from (0, 0.5) to (-0.5, 0). One unit of slack allows for rounding
        // of the sine and cosine.
        EXPECT_NEAR(p.a->matrix.a, 0, 1);
        EXPECT_NEAR(p.a->matrix.b, 0x20000, 1);
        EXPECT_NEAR(p.a->matrix.c, -0x8000, 1);
        EXPECT_NEAR(p.a->matrix.d, 0, 1);
        EXPECT_NEAR(Num(p, t, 10), 90, 1e-3);
        p.SetProperty(t, 10, 270);
        EXPECT_NEAR(Num(p, t, 10), -90, 1e-3);
        // The stored geometry is not used in this mode.
        EXPECT_DOUBLE_EQ(t->xScale, 100);
    });
}

TEST(FlashProperties, AtomValuesAndSaturation) {
    TestPlayer p;
    ScriptThread* t = p.a->thread;
    p.SetProperty(t, 0, 5);
    // undefined, null, a string that is not a number, and a movie clip leave it unchanged.
    ScriptAtom u, n, s, mc;
    n.SetNull();
    s.SetString(const_cast<char*>("abc"), 1);
    mc.SetScriptObject(p.b->thread->object);
    for (ScriptAtom* v : {&u, &n, &s, &mc}) p.SetPropertyAtom(t, 0, *v);
    EXPECT_EQ(p.a->matrix.tx, 100);
    p.SetPropertyStr(t, 0, "7");
    EXPECT_EQ(p.a->matrix.tx, 140);
    p.SetPropertyStr(t, 11, "x");  // _target, _droptarget, _url: ignored
    p.SetPropertyStr(t, 15, "x");
    EXPECT_EQ(Text(p, t, 11), "/a");
    // Out of range values saturate before their integer forms.
    const double inf = std::numeric_limits<double>::infinity();
    p.SetProperty(t, 0, 1e300);
    EXPECT_EQ(p.a->matrix.tx, INT32_MAX);
    p.SetProperty(t, 1, -inf);
    EXPECT_EQ(p.a->matrix.ty, INT32_MIN);
    p.SetProperty(t, 6, 1e20);  // 0x7FFFFFFF: its low 16 bits
    // 0xFFFF as a signed 16-bit value is -1; the negative case below has low bits 0x0000.
    EXPECT_EQ(p.a->cxform.alphaMul, -1);
    p.SetProperty(t, 6, -1e20);  // 0x80000000
    EXPECT_EQ(p.a->cxform.alphaMul, 0);
    p.SetProperty(t, 18, 1e300);
    EXPECT_EQ(p.soundBufferTime, INT32_MAX);
    p.SetProperty(t, 2, 1e300);
    p.SetProperty(t, 10, -1e300);
    // A NaN is ignored like the non-numbers above. tx must still hold the maximum from the earlier
    // _x write, so neither the huge scale nor the huge rotation may disturb it.
    p.SetProperty(t, 0, std::nan(""));
    EXPECT_EQ(p.a->matrix.tx, INT32_MAX);
}

TEST(FlashProperties, NameRenamesPathsAndBoundFields) {
    TestPlayer p;
    RecordingEditText edit;
    SObject* field = p.PlaceObject(p.b, 3, "t", kVYCharEditText);
    field->editText = &edit;
    EXPECT_EQ(p.Take(p.GetTargetPath(p.b->thread, '/')), "/a/b");
    EXPECT_EQ(p.Take(p.GetTargetPath(p.b->thread, '.')), "_level0.a.b");
    p.InContext(0, [&] {
        p.actionContext->targetThread = p.a->thread;
        p.SetPropertyStr(p.a->thread, 13, "z");
        EXPECT_EQ(p.actionContext->targetThread, nullptr);
    });
    EXPECT_STREQ(p.a->name, "z");
    EXPECT_EQ(p.Take(p.GetTargetPath(p.b->thread, '/')), "/z/b");
    EXPECT_EQ(p.Take(p.GetTargetPath(p.b->thread, '.')), "_level0.z.b");
    // The field lies inside b, not directly in the renamed clip, so the rename must reach nested
    // children, and it must notify this one exactly once.
    EXPECT_EQ(edit.log, std::vector<std::string>{"varname"});
    // An edit text's own rename renews its binding.
    RecordingEditText own;
    SObject* root = p.PlaceObject(p.a2, 4, "e", kVYCharEditText);
    root->editText = &own;
    // The property setters take a thread, so a hand-made one stands in for the edit text by
    // pointing at its object.
    ScriptThread holder(&p, 2);
    holder.rootObject = root;
    p.SetPropertyStr(&holder, 13, "f");
    holder.rootObject = nullptr;
    EXPECT_STREQ(root->name, "f");
    EXPECT_FALSE(own.log.empty());
    EXPECT_EQ(own.log.back(), "varname");
}

// _x by name from a frame: outside compatibility the clip moves; in it a variable is made.
TEST(FlashProperties, ByNameFromAFrame) {
    TestPlayer p;
    ScriptAtom five;
    five.SetNumber(5);
    p.InContext(0, [&] { p.SetVariable(p.a->thread, "_x", five, 0); });
    EXPECT_EQ(p.a->matrix.tx, 100);
    EXPECT_EQ(p.Obj(p.a)->FindVariable("_x"), nullptr);
    p.InContext(0, [&] { EXPECT_EQ(p.Read("_x", p.a->thread), "number:5"); });
    p.InContext(0, [&] { EXPECT_EQ(p.Read("/a:_alpha"), "number:100"); });
    p.InContext(1, [&] { p.SetVariable(p.b->thread, "_x", five, 0); });
    EXPECT_EQ(p.b->matrix.tx, 0);
    EXPECT_NE(p.Obj(p.b)->FindVariable("_x"), nullptr);
}

constexpr long double kPi = 3.141592653589793238462643383279502884L;

struct LongMatrix {
    long double a, b, c, d, tx, ty;
};
// Scale entries are 16.16 fixed point and become plain factors; tx and ty are already whole units
// and stay as they are.
LongMatrix L(const MATRIX& m) {
    return {m.a / 65536.0L, m.b / 65536.0L, m.c / 65536.0L, m.d / 65536.0L, static_cast<long double>(m.tx),
            static_cast<long double>(m.ty)};
}
// m1 then m2.
LongMatrix Then(const LongMatrix& m1, const LongMatrix& m2) {
    // Points are row vectors, x' = x * a + y * c + tx, so m1 is applied first: its translation
    // goes through m2, while m2's own is added unchanged.
    return {m1.a * m2.a + m1.b * m2.c,          m1.a * m2.b + m1.b * m2.d,          m1.c * m2.a + m1.d * m2.c,
            m1.c * m2.b + m1.d * m2.d,          m1.tx * m2.a + m1.ty * m2.c + m2.tx, m1.tx * m2.b + m1.ty * m2.d + m2.ty};
}
MATRIX Rotated(double degrees, double sx, double sy, int32_t tx, int32_t ty) {
    const double r = degrees * static_cast<double>(kPi) / 180;
    // The casts cut toward zero: 2 * 65536 * cos(30) = 113511.68 becomes 113511. The expected
    // values are computed from the stored integers, so this loss does not enter the comparison.
    return MATRIX{static_cast<int32_t>(sx * 65536 * std::cos(r)), static_cast<int32_t>(sx * 65536 * std::sin(r)),
                  static_cast<int32_t>(-sy * 65536 * std::sin(r)), static_cast<int32_t>(sy * 65536 * std::cos(r)), tx, ty};
}

TEST(FlashCoordinates, NestedClipsAndTheCamera) {
    TestPlayer p;
    p.Level0()->rootObject->matrix = Rotated(0, 1, 1, 0, 0);
    p.a->matrix = Rotated(30, 2, 1.5, 400, -200);
    p.b->matrix = Rotated(-75, 0.5, 3, -120, 60);
    SObject* c = p.PlaceObject(p.b, 5, "c", kVYCharSprite);
    c->matrix = Rotated(140, 1.25, 0.75, 33, 44);
    SCharacter* shape = p.Level0()->CreateCharacter(1);
    // Order is xmin, xmax, ymin, ymax; the four corners further down repeat these numbers and must
    // change with them.
    shape->bounds = SRECT{-100, 300, -50, 250};
    c->character = shape;
    MATRIX camera;
    p.CameraMatrix(&camera);
    for (int withCamera = 0; withCamera < 2; ++withCamera) {
        // Innermost first: c into b, b into a, a into the level, and last the camera. Another
        // order gives other numbers, as rotations with uneven scales do not commute.
        LongMatrix m = Then(Then(Then(L(c->matrix), L(p.b->matrix)), L(p.a->matrix)), L(p.Level0()->rootObject->matrix));
        if (withCamera) m = Then(m, L(camera));
        for (const SPOINT q : {SPOINT{0, 0}, SPOINT{1000, -2000}, SPOINT{-12345, 6789}}) {
            SPOINT g = q;
            p.LocalToGlobalPt(c, &g, withCamera);
            const long double gx = q.x * m.a + q.y * m.c + m.tx;
            const long double gy = q.x * m.b + q.y * m.d + m.ty;
            // The slack grows with the distance, as a rounding error in a factor is multiplied by
            // the coordinate: at 10000 it is 3 + 1 = 4 units.
            EXPECT_NEAR(g.x, gx, 3 + std::fabs(gx) * 1e-4L) << withCamera;
            EXPECT_NEAR(g.y, gy, 3 + std::fabs(gy) * 1e-4L) << withCamera;
            // Starts from the rounded g, so the way back carries both errors and has a wider
            // margin: for x = -12345 it is 4 + 12.3 units.
            SPOINT back = g;
            p.GlobalToLocalPt(c, &back, withCamera);
            EXPECT_NEAR(back.x, q.x, 4 + std::abs(q.x) * 1e-3) << withCamera;
            EXPECT_NEAR(back.y, q.y, 4 + std::abs(q.y) * 1e-3) << withCamera;
        }
        // The bounding box through the whole product; c's own matrix is back after.
        const MATRIX own = c->matrix;
        SRECT r;
        p.LocalToGlobalBoundingBox(c, &r, withCamera);
        EXPECT_TRUE(MatrixEqual(&c->matrix, &own, 0));
        long double xmin = 1e30L, xmax = -1e30L, ymin = 1e30L, ymax = -1e30L;
        // Under rotation the extremes can fall on different corners, so all four are mapped, not
        // just two opposite ones.
        for (const SPOINT q : {SPOINT{-100, -50}, SPOINT{300, -50}, SPOINT{-100, 250}, SPOINT{300, 250}}) {
            const long double x = q.x * m.a + q.y * m.c + m.tx, y = q.x * m.b + q.y * m.d + m.ty;
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
        EXPECT_NEAR(r.xmin, xmin, 3);
        EXPECT_NEAR(r.xmax, xmax, 3);
        EXPECT_NEAR(r.ymin, ymin, 3);
        EXPECT_NEAR(r.ymax, ymax, 3);
    }
}

}  // namespace
}  // namespace flash
