// Tweens: the host's services for long, fixed, colour, double and 'atom' tweens, and the list,
// multi-matrix, polygon and spin components they open, with the components' own edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/tween_glue.h"
#include "host/memory/memory.h"
#include "host/tween/tween.h"
#include "media/tween/components/tween_components.h"
#include "tests/support/path_data.h"

namespace {

// A container with one 'twen' atom of the given type; `data` children follow.
class TweenAtoms {
  public:
    explicit TweenAtoms(UInt32 type) {
        VYNewAtomContainer(&c);
        VYInsertChild(c, kParentAtomIsContainer, FourCC("twen"), 1, 0, 0, nullptr, &tween);
        UInt8 t[4];
        StoreBE32(t, type);
        VYInsertChild(c, tween, FourCC("twnt"), 1, 0, 4, t, nullptr);
    }
    ~TweenAtoms() { VYDisposeAtomContainer(c); }
    VYAtom Data(const std::vector<UInt8>& bytes, VYAtomID id) {
        VYAtom a = 0;
        VYInsertChild(c, tween, FourCC("data"), id, 0, static_cast<SInt32>(bytes.size()),
                      bytes.empty() ? nullptr : bytes.data(), &a);
        return a;
    }
    VYAtom EmptyData(VYAtomID id) {
        VYAtom a = 0;
        VYInsertChild(c, tween, FourCC("data"), id, 0, 0, nullptr, &a);
        return a;
    }
    VYAtomContainer c = nullptr;
    VYAtom tween = 0;
};

std::vector<UInt8> BE32s(std::initializer_list<SInt32> values) {
    std::vector<UInt8> out;
    for (SInt32 v : values) {
        UInt8 b[4];
        StoreBE32(b, static_cast<UInt32>(v));
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

class Tweens : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    // The value at `time` of a tween over 100 units.
    std::vector<UInt8> At(VYTween t, TimeValue time) {
        Handle result = NewHandle(0);
        SInt32 size = -1;
        EXPECT_EQ(VYDoTween(t, time, result, &size, nullptr, nullptr), kErrNone);
        std::vector<UInt8> v(reinterpret_cast<UInt8*>(*result), reinterpret_cast<UInt8*>(*result) + size);
        DisposeHandle(result);
        return v;
    }
    template <class T>
    T As(VYTween t, TimeValue time) {
        const std::vector<UInt8> v = At(t, time);
        T out{};
        EXPECT_EQ(v.size(), sizeof out);
        if (v.size() == sizeof out) std::memcpy(&out, v.data(), sizeof out);
        return out;
    }
};

TEST_F(Tweens, HostTypesInterpolateStartToEnd) {
    {
        TweenAtoms a(kTweenTypeLong);
        a.Data(BE32s({-100, 300}), 1);
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 100), kErrNone);
        EXPECT_EQ(As<SInt32>(t, 0), -100);
        EXPECT_EQ(As<SInt32>(t, 50), 100);
        EXPECT_EQ(As<SInt32>(t, 100), 300);
        EXPECT_EQ(As<SInt32>(t, 500), 300);  // held past the end
        EXPECT_EQ(As<SInt32>(t, -5), -100);
        VYDisposeTween(t);
    }
    {
        TweenAtoms a(kTweenTypeFixed);
        a.Data(BE32s({0, 0x10000}), 1);
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 100), kErrNone);
        EXPECT_EQ(As<Fixed>(t, 25), 0x4000);
        VYDisposeTween(t);
    }
    {
        TweenAtoms a(kTweenTypeRGBColor);
        a.Data({0, 0, 0xFF, 0xFF, 0x80, 0x00, 0xFF, 0xFF, 0, 0, 0x80, 0x00}, 1);
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 100), kErrNone);
        const RGBColor mid = As<RGBColor>(t, 50);
        EXPECT_EQ(mid.red, 0x7FFF);
        EXPECT_EQ(mid.green, 0x8000);  // the step towards zero is truncated
        EXPECT_EQ(mid.blue, 0x8000);
        VYDisposeTween(t);
    }
    {
        TweenAtoms a(kTweenTypeDouble);
        std::vector<UInt8> both(16);
        const double start = 1.5, end = -2.5;
        UInt64 u = 0;
        std::memcpy(&u, &start, 8);
        StoreBE64(both.data(), u);
        std::memcpy(&u, &end, 8);
        StoreBE64(both.data() + 8, u);
        a.Data(both, 1);
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 100), kErrNone);
        EXPECT_DOUBLE_EQ(As<double>(t, 75), -1.5);
        VYDisposeTween(t);
    }
    {
        // 'atom': the first value until the end, then the last.
        TweenAtoms a(kTweenTypeAtom);
        a.Data({1, 2, 3}, 1);
        a.Data({9}, 2);
        a.Data({7, 7}, 3);
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 100), kErrNone);
        EXPECT_EQ(At(t, 99), (std::vector<UInt8>{1, 2, 3}));
        EXPECT_EQ(At(t, 100), (std::vector<UInt8>{7, 7}));
        VYDisposeTween(t);
    }
}

TEST_F(Tweens, RefusesWhatCannotBeATween) {
    VYTween t = reinterpret_cast<VYTween>(1);
    TweenAtoms noData(kTweenTypeLong);
    EXPECT_EQ(VYNewTween(&t, noData.c, noData.tween, 100), kErrParam);
    EXPECT_EQ(t, nullptr);
    TweenAtoms shortData(kTweenTypeLong);
    shortData.Data({1, 2, 3}, 1);
    EXPECT_EQ(VYNewTween(&t, shortData.c, shortData.tween, 100), kErrBadPublicMovieAtom);
    TweenAtoms unknown(FourCC("zzzz"));
    unknown.Data({1}, 1);
    EXPECT_EQ(VYNewTween(&t, unknown.c, unknown.tween, 100), kErrCantFindHandler);
    EXPECT_EQ(VYNewTween(&t, unknown.c, 0, 100), kErrParam);
    EXPECT_EQ(VYDoTween(nullptr, 0, nullptr, nullptr, nullptr, nullptr), kErrParam);
    EXPECT_EQ(VYDisposeTween(nullptr), kErrNone);
}

// A list of four: 0 and 0.25 pick the first, 0.2501 the second, 1.0 the last; a product whose
// fraction is exactly 1/65536 stays on its integer part.
// A list tween of `count` one-byte elements 1, 2, ...
void FillList(TweenAtoms& a, UInt8 count) {
    VYAtom data = a.EmptyData(1);
    UInt8 type[4], daty[4];
    StoreBE32(type, FourCC("elem"));
    StoreBE32(daty, kTweenTypeLong);
    VYInsertChild(a.c, data, FourCC("type"), 1, 0, 4, type, nullptr);
    VYInsertChild(a.c, data, FourCC("daty"), 1, 0, 4, daty, nullptr);
    for (UInt8 i = 1; i <= count; ++i) VYInsertChild(a.c, data, FourCC("elem"), i, 0, 1, &i, nullptr);
}

TEST_F(Tweens, ListPicksByProgress) {
    TweenAtoms a(kListTweenType);
    FillList(a, 4);
    VYTween t = nullptr;
    ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 0x10000), kErrNone);
    const struct {
        TimeValue progress;
        UInt8 element;
    } cases[] = {{0, 1}, {0x4000, 1}, {0x4007, 2}, {0x10000, 4}, {0x8000, 2}, {0x8001, 3}};
    for (const auto& c : cases) EXPECT_EQ(At(t, c.progress), std::vector<UInt8>{c.element}) << c.progress;
    VYDisposeTween(t);

    // A list without its 'type' is refused.
    TweenAtoms bad(kListTweenType);
    bad.EmptyData(1);
    EXPECT_EQ(VYNewTween(&t, bad.c, bad.tween, 100), kErrParam);
}

TEST_F(Tweens, ListFractionOfOneStepStays) {
    // Three elements: progress p with 3p having a fraction of exactly 1/65536 (p = 0x5556 gives
    // 3 x 0x5556 = 0x10002, fraction 2/65536; p = 0xAAAB gives 0x20001, fraction 1/65536).
    TweenAtoms a(kListTweenType);
    FillList(a, 3);
    VYTween t = nullptr;
    ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 0x10000), kErrNone);
    ASSERT_EQ(FixMul(0xAAAB, Long2Fix(3)), 0x20001);
    EXPECT_EQ(At(t, 0xAAAB), std::vector<UInt8>{2});
    ASSERT_EQ(FixMul(0x5556, Long2Fix(3)), 0x10002);
    EXPECT_EQ(At(t, 0x5556), std::vector<UInt8>{2});
    VYDisposeTween(t);
}

// Spin: start 0.25 and 2 turns, at 0.5: 1.25 turns, a quarter turn.
TEST_F(Tweens, SpinTurns) {
    TweenAtoms a(kSpinTweenType);
    a.Data(BE32s({0x4000, 0x20000}), 1);
    VYTween t = nullptr;
    ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 100), kErrNone);
    const MatrixRecord m = As<MatrixRecord>(t, 50);
    MatrixRecord quarter;
    SetIdentityMatrix(&quarter);
    RotateMatrix(&quarter, Long2Fix(90), 0, 0);
    EXPECT_TRUE(EqualMatrix(&m, &quarter));
    VYDisposeTween(t);
}

// Polygon: the source mapped onto the quadrilateral between start and end; start and end both one
// point gives the mapping onto a square of 1/65536 instead of failing.
TEST_F(Tweens, PolygonFollowsItsQuadrilaterals) {
    auto quad = [](std::initializer_list<SInt32> xy) {
        std::vector<SInt32> v{4};
        v.insert(v.end(), xy);
        return v;
    };
    const SInt32 k = 0x10000;
    std::vector<SInt32> words;
    for (const auto& q : {quad({0, 0, 10 * k, 0, 10 * k, 10 * k, 0, 10 * k}),
                          quad({0, 0, 10 * k, 0, 10 * k, 10 * k, 0, 10 * k}),
                          quad({20 * k, 0, 30 * k, 0, 30 * k, 10 * k, 20 * k, 10 * k})})
        words.insert(words.end(), q.begin(), q.end());
    std::vector<UInt8> bytes;
    for (SInt32 w : words) {
        const auto b = BE32s({w});
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    TweenAtoms a(kPolygonTweenType);
    a.Data(bytes, 1);
    VYTween t = nullptr;
    ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 100), kErrNone);
    MatrixRecord m = As<MatrixRecord>(t, 50);  // halfway: moved right by 10
    FixedPoint p{5 * k, 5 * k};
    TransformFixedPoints(&m, &p, 1);
    EXPECT_NEAR(p.x / 65536.0, 15.0, 0.01);
    EXPECT_NEAR(p.y / 65536.0, 5.0, 0.01);
    VYDisposeTween(t);

    // Both moving quadrilaterals a single point.
    std::vector<UInt8> points(bytes.begin(), bytes.begin() + 36);
    for (int q = 0; q < 2; ++q) {
        const auto one = BE32s({4, 3 * k, 3 * k, 3 * k, 3 * k, 3 * k, 3 * k, 3 * k, 3 * k});
        points.insert(points.end(), one.begin(), one.end());
    }
    TweenAtoms b(kPolygonTweenType);
    b.Data(points, 1);
    ASSERT_EQ(VYNewTween(&t, b.c, b.tween, 100), kErrNone);
    m = As<MatrixRecord>(t, 30);
    FixedPoint corner{10 * k, 10 * k};
    TransformFixedPoints(&m, &corner, 1);
    EXPECT_NEAR(corner.x, 1, 1);
    EXPECT_NEAR(corner.y, 1, 1);
    VYDisposeTween(t);
}

// Multi-matrix: the sub-tweens' matrices combined in order; a version-2 record asking not to
// combine is refused.
TEST_F(Tweens, MultiMatrixCombinesItsTweens) {
    TweenAtoms a(kMultiMatrixTweenType);
    VYAtom data = a.EmptyData(1);
    // Two spins of a quarter turn each, whatever the progress (no turns).
    for (VYAtomID id = 1; id <= 2; ++id) {
        VYAtom sub = 0;
        VYInsertChild(a.c, data, FourCC("twen"), id, 0, 0, nullptr, &sub);
        UInt8 t[4];
        StoreBE32(t, kSpinTweenType);
        VYInsertChild(a.c, sub, FourCC("twnt"), 1, 0, 4, t, nullptr);
        const auto spin = BE32s({0x4000, 0});
        VYInsertChild(a.c, sub, FourCC("data"), 1, 0, 8, spin.data(), nullptr);
    }
    VYTween t = nullptr;
    ASSERT_EQ(VYNewTween(&t, a.c, a.tween, 100), kErrNone);
    const MatrixRecord m = As<MatrixRecord>(t, 50);
    MatrixRecord half;
    SetIdentityMatrix(&half);
    RotateMatrix(&half, Long2Fix(180), 0, 0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_NEAR(m.matrix[i][j], half.matrix[i][j], 2) << i << j;
    VYDisposeTween(t);

    ComponentInstance mm = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kTweenComponentType, kMultiMatrixTweenType, &mm), kErrNone);
    ASSERT_EQ(TweenerInitialize(mm, a.c, a.tween, data), kErrNone);
    TweenRecord record{};
    record.version = 2;
    record.flags = kTweenRecordNoCombine;
    EXPECT_EQ(TweenerDoTween(mm, &record), kErrCodecUnimplemented);
    EXPECT_EQ(GetComponentVersion(mm), static_cast<SInt32>(kTweenComponentVersion));
    EXPECT_EQ(CallComponentCanDo(mm, kTweenerResetSelect), 1);
    EXPECT_EQ(CallComponentCanDo(mm, 4), 0);
    CloseComponent(mm);
}

// A vector stream holding the path atom (after a 'what' atom the walk steps over), optionally ended
// by a 'zero' atom first.
std::vector<UInt8> Stream(const std::vector<UInt8>& path, bool zeroFirst = false) {
    std::vector<UInt8> s;
    auto atom = [&](OSType type, const std::vector<UInt8>& data) {
        UInt8 h[8];
        StoreBE32(h, static_cast<UInt32>(8 + data.size()));
        StoreBE32(h + 4, type);
        s.insert(s.end(), h, h + 8);
        s.insert(s.end(), data.begin(), data.end());
    };
    if (zeroFirst) atom(FourCC("zero"), {});
    atom(FourCC("what"), {1, 2, 3, 4});
    atom(FourCC("path"), path);
    atom(FourCC("zero"), {});
    return s;
}

// Paths measured by the vector path codec: an L from (0,0) to (100,0) to (100,100), 200 long.
TEST_F(Tweens, PathsFollowTheirPath) {
    const Fixed k = 0x10000;
    const auto path = vistrel::test::PathData({{0, 0}, {100 * k, 0}, {100 * k, 100 * k}});
    auto make = [&](OSType subtype, bool relative, const std::vector<UInt8>& stream) {
        auto* a = new TweenAtoms(subtype);
        a->Data(stream, 1);
        if (relative) {
            const auto one = BE32s({1});
            VYInsertChild(a->c, a->tween, FourCC("flag"), 1, 0, 4, one.data(), nullptr);
        }
        return a;
    };
    {
        std::unique_ptr<TweenAtoms> a(make(kPathMatrixTranslation, false, Stream(path)));
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a->c, a->tween, 100), kErrNone);
        MatrixRecord m = As<MatrixRecord>(t, 25);
        EXPECT_NEAR(m.matrix[2][0], 50 * k, 2);
        EXPECT_EQ(m.matrix[2][1], 0);
        EXPECT_EQ(m.matrix[0][0], k);  // translation only
        VYDisposeTween(t);
    }
    {
        std::unique_ptr<TweenAtoms> a(make(kPathMatrixRotationTranslation, false, Stream(path)));
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a->c, a->tween, 100), kErrNone);
        MatrixRecord m = As<MatrixRecord>(t, 75);  // on the second leg, heading down
        EXPECT_NEAR(m.matrix[2][0], 100 * k, 2);
        EXPECT_NEAR(m.matrix[2][1], 50 * k, 2);
        EXPECT_EQ(m.matrix[0][0], 0);
        EXPECT_EQ(m.matrix[0][1], k);
        EXPECT_EQ(m.matrix[1][0], -k);
        VYDisposeTween(t);
    }
    {
        // A path of 40,000 units: its length saturates at the largest Fixed (32,768 units), so the tween
        // runs along the first 32,768 units of it.
        const auto longPath = vistrel::test::PathData({{0, 0}, {20000 * k, 0}, {20000 * k, 20000 * k}});
        std::unique_ptr<TweenAtoms> a(make(kPathMatrixTranslation, false, Stream(longPath)));
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a->c, a->tween, 100), kErrNone);
        EXPECT_NEAR(As<MatrixRecord>(t, 25).matrix[2][0], 8192 * k, k);
        const MatrixRecord end = As<MatrixRecord>(t, 100);
        EXPECT_EQ(end.matrix[2][0], 20000 * k);
        EXPECT_NEAR(end.matrix[2][1], 12768 * k, k);
        VYDisposeTween(t);
    }
    {
        // Relative points: each value is the step from the one before, the first from the path's start.
        const auto moved = vistrel::test::PathData({{10 * k, 10 * k}, {110 * k, 10 * k}});
        std::unique_ptr<TweenAtoms> a(make(kPathPoint, true, Stream(moved)));
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a->c, a->tween, 100), kErrNone);
        FixedPoint p = As<FixedPoint>(t, 50);
        EXPECT_NEAR(p.x, 50 * k, 2);
        EXPECT_EQ(p.y, 0);
        p = As<FixedPoint>(t, 60);
        EXPECT_NEAR(p.x, 10 * k, 100);  // progress 0.6 is 39321/65536
        VYDisposeTween(t);
    }
    {
        // y from x, relative: the first value is the difference to the path's first y.
        const auto slope = vistrel::test::PathData({{0, 20 * k}, {100 * k, 120 * k}});
        std::unique_ptr<TweenAtoms> a(make(kPathYFromX, true, Stream(slope)));
        VYTween t = nullptr;
        ASSERT_EQ(VYNewTween(&t, a->c, a->tween, 100), kErrNone);
        EXPECT_NEAR(As<Fixed>(t, 30), 30 * k, 100);  // progress in 1/65536 steps
        EXPECT_NEAR(As<Fixed>(t, 40), 10 * k, 100);
        VYDisposeTween(t);
    }
    {
        // An end point off the curve cannot be followed by x or y.
        const auto off = vistrel::test::PathData({{0, 0}, {50 * k, 50 * k}, {100 * k, 0}}, {false, false, true});
        std::unique_ptr<TweenAtoms> a(make(kPathYFromX, false, Stream(off)));
        VYTween t = nullptr;
        EXPECT_EQ(VYNewTween(&t, a->c, a->tween, 100), kErrInvalidMedia);
    }
    for (const auto& bad : {Stream(path, true), std::vector<UInt8>{0, 0, 0, 4, 'w', 'h', 'a', 't', 0, 0, 0, 0},
                            std::vector<UInt8>{0, 0, 0, 9}}) {
        // 'zero' first, an atom smaller than its header, a stream shorter than a header: -2008.
        std::unique_ptr<TweenAtoms> a(make(kPathMatrixTranslation, false, bad));
        VYTween t = nullptr;
        EXPECT_EQ(VYNewTween(&t, a->c, a->tween, 100), kErrInvalidMedia);
    }
}

}  // namespace
