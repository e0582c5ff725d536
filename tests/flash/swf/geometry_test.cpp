// A timeline's scripted geometry: InitGeometry from its root object's matrix, and the matrix
// rebuilt from scales, rotation and the kept skew, against a long double rebuild.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"

namespace flash {
namespace {

struct Sprite {
    Sprite() : display(&player) {
        movie = player.Level0();
        root = movie->rootObject;
        obj = player.PlaceObject(root, 1, "s", kVYCharSprite);
        shape = movie->CreateCharacter(1);
        shape->bounds = SRECT{0, 2000, 0, 1000};  // 100 x 50 pixels
        obj->character = shape;
        t = obj->thread;
    }
    void Init(const MATRIX& m) {
        obj->matrix = m;
        t->InitGeometry(obj);
    }
    HeadlessPlayer player;
    RecordingDisplay display;
    ScriptPlayer* movie = nullptr;
    SObject* root = nullptr;
    SObject* obj = nullptr;
    SCharacter* shape = nullptr;
    ScriptThread* t = nullptr;
};

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The matrix the rebuild should give, in long double, from the stored geometry.
void Expected(const ScriptThread* t, long double out[4]) {
    const long double sx = static_cast<int32_t>(t->xScale / 100 * 65536);
    const long double sy = static_cast<int32_t>(t->yScale / 100 * 65536);
    const long double r = static_cast<int32_t>(t->rotation * 65536) / 65536.0L * kPi / 180;
    const long double k = (static_cast<long double>(t->yAxisAngle) - t->xAxisAngle) / 65536.0L * kPi / 180;
    out[0] = sx * std::cos(r);
    out[1] = sx * std::sin(r);
    out[2] = -sy * std::sin(r + k);
    out[3] = sy * std::cos(r + k);
}

void ExpectNear(const Sprite& s, const char* what) {
    long double e[4];
    Expected(s.t, e);
    const int32_t got[4] = {s.obj->matrix.a, s.obj->matrix.b, s.obj->matrix.c, s.obj->matrix.d};
    const long double scale = std::max(std::fabs(s.t->xScale), std::fabs(s.t->yScale)) / 100;
    for (int i = 0; i < 4; ++i) {
        // One unit of the 16.16 sine per unit of scale, plus the product's rounding.
        EXPECT_NEAR(static_cast<long double>(got[i]), e[i], 1.5L + scale) << what << " term " << i;
    }
}

TEST(FlashGeometry, InitGeometryFromTheMatrix) {
    Sprite s;
    s.Init(MATRIX{0x20000, 0, 0, 0x10000, 0, 0});
    EXPECT_DOUBLE_EQ(s.t->xScale, 200);
    EXPECT_DOUBLE_EQ(s.t->yScale, 100);
    EXPECT_DOUBLE_EQ(s.t->rotation, 0);
    // Only the timeline's own root object counts.
    s.t->InitGeometry(s.root);
    EXPECT_DOUBLE_EQ(s.t->xScale, 200);
}

TEST(FlashGeometry, PropertyCases) {
    {
        Sprite s;
        s.Init(MATRIX{0x20000, 0, 0, 0x10000, 77, -9});
        s.t->SetGeometryProperty(10, 90);
        EXPECT_NEAR(s.obj->matrix.a, 0, 2);
        EXPECT_NEAR(s.obj->matrix.b, 0x20000, 2);
        EXPECT_NEAR(s.obj->matrix.c, -0x10000, 2);
        EXPECT_NEAR(s.obj->matrix.d, 0, 2);
        EXPECT_EQ(s.obj->matrix.tx, 77);  // the translation is not touched
        EXPECT_EQ(s.obj->matrix.ty, -9);
    }
    {
        // Width 50 of an unrotated object 100 pixels wide unscaled: x scale 50, y scale kept.
        Sprite s;
        s.Init(MATRIX{0x10000, 0, 0, 0x18000, 0, 0});
        s.t->SetGeometryProperty(8, 50);
        EXPECT_NEAR(s.t->xScale, 50, 1e-9);
        EXPECT_NEAR(s.t->yScale, 150, 1e-9);
        EXPECT_EQ(s.obj->matrix.a, 0x8000);
        EXPECT_EQ(s.obj->matrix.d, 0x18000);
        // Height 100 pixels of a 50-pixel-high object: y scale 200, x scale as its width says.
        s.t->SetGeometryProperty(9, 100);
        EXPECT_NEAR(s.t->yScale, 200, 1e-9);
        EXPECT_NEAR(s.t->xScale, 50, 1e-9);
    }
    {
        // An unscaled size of 0 leaves the scales as they were.
        Sprite s;
        s.shape->bounds = SRECT{0, 0, 0, 0};
        s.Init(MATRIX{0x30000, 0, 0, 0x20000, 0, 0});
        s.t->SetGeometryProperty(8, 10);
        EXPECT_DOUBLE_EQ(s.t->xScale, 300);
        EXPECT_DOUBLE_EQ(s.t->yScale, 200);
        s.shape->bounds = SRECT{kVYRectEmpty, 0, 0, 0};
        s.t->SetGeometryProperty(9, 10);
        EXPECT_DOUBLE_EQ(s.t->yScale, 200);
    }
    {
        // Out-of-range values saturate; other property numbers store nothing.
        Sprite s;
        s.Init(MATRIX{0x10000, 0, 0, 0x10000, 0, 0});
        s.t->SetGeometryProperty(2, 1e300);
        EXPECT_EQ(s.obj->matrix.a, INT32_MAX);
        s.t->SetGeometryProperty(3, -1e300);
        EXPECT_EQ(s.obj->matrix.d, INT32_MIN);
        s.t->SetGeometryProperty(10, std::nan(""));
        s.t->SetGeometryProperty(10, 1e300);
        const MATRIX before = s.obj->matrix;
        s.t->SetGeometryProperty(0, 5);
        s.t->SetGeometryProperty(11, 5);
        EXPECT_TRUE(MatrixEqual(&s.obj->matrix, &before, 0));
    }
}

TEST(FlashGeometry, SkewKeptThroughRotationAndScale) {
    Sprite s;
    s.Init(MATRIX{0x10000, 0, 0x8000, 0x10000, 0, 0});  // the y axis leans by 26.57 degrees
    const int32_t k = s.t->yAxisAngle - s.t->xAxisAngle;
    ASSERT_NE(k, 0);
    s.t->SetGeometryProperty(10, 30);
    ExpectNear(s, "rotation 30");
    s.t->SetGeometryProperty(2, 250);
    ExpectNear(s, "x scale 250");
    s.t->SetGeometryProperty(3, 40);
    ExpectNear(s, "y scale 40");
    s.t->InitGeometry(s.obj);
    EXPECT_NEAR(s.t->yAxisAngle - s.t->xAxisAngle, k, 0x200);  // the skew survived
    EXPECT_NEAR(s.t->rotation, 30, 0.01);
}

TEST(FlashGeometry, RandomMatricesAgainstALongDoubleRebuild) {
    std::mt19937 rng(280);
    std::uniform_int_distribution<int32_t> term(-0x40000, 0x40000);
    std::uniform_real_distribution<double> angle(-360, 360);
    Sprite s;
    for (int i = 0; i < 2000; ++i) {
        s.Init(MATRIX{term(rng), term(rng), term(rng), term(rng), 0, 0});
        s.t->SetGeometryProperty(10, angle(rng));
        ExpectNear(s, "random");
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace flash
