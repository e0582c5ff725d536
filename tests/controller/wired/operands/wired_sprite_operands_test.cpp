// Sprite operands over a sprite track of the sprite media handler: two sprites showing a 4 x 4 and a
// 2 x 2 image at (5, 5) and (10, 10); their drawn bounds and corners, properties, IDs and indexes,
// images, hit testing and the refusals (-2018 for another kind of track, -50 for no sprite).
#include <gtest/gtest.h>

#include "controller/wired/engine/wired_engine.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "tests/media/sprite/sprite_track_fixture.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

constexpr OSType kOprn = FourCC("oprn");

class WiredSpriteOperands : public sprite_test::SpriteKeyTrack {
  protected:
    void SetUp() override {
        SpriteKeyTrack::SetUp();
        if (HasFatalFailure()) return;
        AddSprite(1, 1);
        AddSprite(2, 2);
        handler = Finish();
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie_, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        // The controller gave the movie its own world: the sprites are drawn again into ours.
        ASSERT_EQ(kErrNone, MediaSetGWorld(handler, destination_, nullptr));
        SInt32 out = 0;
        ASSERT_EQ(kErrNone, MediaIdle(handler, 0, 0, &out, nullptr));
    }
    void TearDown() override {
        if (mc) CloseComponent(mc);
        SpriteKeyTrack::TearDown();
    }
    // An operand on sprite `id` of track 1 (id 0: no sprite named).
    static WAtom Expr(OSType code, SInt32 id, std::vector<WAtom> parms = {}) {
        std::vector<WAtom> targ{WLeaf(FourCC("trin"), WBE32(1))};
        if (id) targ.push_back(WLeaf(FourCC("spid"), WBE32(static_cast<uint32_t>(id))));
        parms.insert(parms.begin(), WNode(FourCC("targ"), targ));
        return WOperandExpr(WNode(kOprn, {WNode(code, std::move(parms))}));
    }
    VYStatus Eval(const WAtom& expr, float* v) {
        VYAtomContainer c = WBuild({expr});
        *v = 12345.0f;
        const VYStatus err = evaluateExpression(r, c, WFind(c, {expr.type}), v, kWiredTypeFloat, nullptr);
        VYDisposeAtomContainer(c);
        return err;
    }
    float Value(const WAtom& expr) {
        float v = 0.0f;
        EXPECT_EQ(kErrNone, Eval(expr, &v));
        return v;
    }

    ComponentInstance handler = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(WiredSpriteOperands, DrawnBoundsAndCorners) {
    const struct {
        OSType code;
        SInt32 sprite;
        float value;
    } cases[] = {
        {3072, 1, 5.0f}, {3073, 1, 5.0f}, {3074, 1, 9.0f}, {3075, 1, 9.0f},  // 4 x 4 at (5, 5)
        {3072, 2, 10.0f}, {3074, 2, 12.0f}, {3075, 2, 12.0f},                // 2 x 2 at (10, 10)
        {3084, 1, 5.0f}, {3085, 1, 5.0f}, {3086, 1, 9.0f}, {3087, 1, 5.0f},
        {3088, 1, 9.0f}, {3089, 1, 9.0f}, {3090, 1, 5.0f}, {3091, 1, 9.0f},
        {3092, 1, 0.0f}, {3093, 1, 0.0f},  // the registration point
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, Value(Expr(c.code, c.sprite))) << c.code << " of sprite " << c.sprite;
}

TEST_F(WiredSpriteOperands, PropertiesIDsAndImages) {
    EXPECT_EQ(1.0f, Value(Expr(3076, 1)));  // image index
    EXPECT_EQ(2.0f, Value(Expr(3076, 2)));
    EXPECT_EQ(1.0f, Value(Expr(3077, 1)));  // visible
    EXPECT_EQ(2.0f, Value(Expr(3080, 0)));  // sprites
    EXPECT_EQ(2.0f, Value(Expr(3081, 0)));  // images
    EXPECT_EQ(2.0f, Value(Expr(3082, 2)));
    EXPECT_EQ(2.0f, Value(Expr(3083, 2)));  // index
    SInt32 imageID = 0;
    ASSERT_EQ(kErrNone, SpriteMediaImageIndexToID(handler, 2, &imageID));
    EXPECT_EQ(static_cast<float>(imageID), Value(Expr(3107, 0, {WLeaf(FourCC("parm"), WBE16(2), 1)})));
    EXPECT_EQ(2.0f, Value(Expr(3108, 0, {WLeaf(FourCC("parm"), WBE32(static_cast<uint32_t>(imageID)), 1)})));
    SInt16 mode = 0;
    ASSERT_EQ(kErrNone, SpriteMediaGetSpriteProperty(handler, static_cast<SInt32>(FourCC("Trck")), 108, &mode));
    EXPECT_EQ(static_cast<float>(mode), Value(Expr(3106, 0)));
    EXPECT_EQ(0.0f, Value(Expr(3100, 0)));  // not defined: 0.0, status 0
}

TEST_F(WiredSpriteOperands, HitTestingAndRefusals) {
    // A point on the first sprite and one on no sprite.
    const auto hit = [&](SInt16 x, SInt16 y) {
        return Value(Expr(3094, 0, {WLeaf(FourCC("parm"), WBE16(static_cast<uint16_t>(x)), 1),
                                    WLeaf(FourCC("parm"), WBE16(static_cast<uint16_t>(y)), 2)}));
    };
    EXPECT_EQ(1.0f, hit(6, 6));
    EXPECT_EQ(0.0f, hit(70, 50));
    float v = 0.0f;
    EXPECT_EQ(kErrParam, Eval(Expr(3076, 0), &v));  // no sprite named, none running
    r->currentEventTrack = GetMovieIndTrack(movie_, 1);
    r->currentEventRefCon = 2;
    EXPECT_EQ(2.0f, Value(WOperandExpr(WNode(kOprn, {WNode(3082, {})}))));  // the running sprite
    r->currentEventTrack = nullptr;
    r->currentEventRefCon = 0;
    Track other = NewMovieTrack(movie_, 0, 0, 0);
    ASSERT_NE(nullptr, NewTrackMedia(other, FourCC("vide"), 600, nullptr, 0));
    const WAtom second = WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(2))});
    EXPECT_EQ(kErrMediaTypesDontMatch, Eval(WOperandExpr(WNode(kOprn, {WNode(3080, {second})})), &v));
}

}  // namespace
