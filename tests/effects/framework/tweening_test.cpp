// Effect parameter records (constants, tweens from the description, default tweens) and the saturating
// fixed-point multiplies.
#include "effects/framework/tweening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/tween/tween.h"

namespace {

constexpr OSType kPcnt = FourCC("pcnt");

// An effect description built atom by atom, handed over as decompress parameters.
struct Description {
    VYAtomContainer c = nullptr;
    CodecDecompressParams p{};
    Description() { VYNewAtomContainer(&c); }
    ~Description() { VYDisposeAtomContainer(c); }
    // A constant is an atom with data and no children, in contrast to the tween below.
    void Constant(OSType type, const std::vector<uint8_t>& bytes) {
        VYInsertChild(c, 0, type, 1, 0, static_cast<int32_t>(bytes.size()), bytes.data(), nullptr);
    }
    // A fixed tween from a to b.
    void Tween(OSType type, int32_t a, int32_t b) {
        VYAtom t = 0;
        // The parameter atom itself stays empty; its children carry the tween type and the two end
        // values, eight bytes with the start first.
        VYInsertChild(c, 0, type, 1, 0, 0, nullptr, &t);
        uint8_t ty[4];
        StoreBE32(ty, kTweenTypeFixed);
        VYInsertChild(c, t, FourCC("twnt"), 1, 0, 4, ty, nullptr);
        uint8_t d[8];
        StoreBE32(d, static_cast<uint32_t>(a));
        StoreBE32(d + 4, static_cast<uint32_t>(b));
        VYInsertChild(c, t, FourCC("data"), 1, 0, 8, d, nullptr);
    }
    const CodecDecompressParams* Params() {
        // The parameters take the container's current address and size. Adding atoms can move or
        // grow it, so Params() is called after the last atom has been inserted.
        p.data = *c;
        p.bufferSize = static_cast<int32_t>(GetHandleSize(c));
        return &p;
    }
};

std::vector<uint8_t> BE32(uint32_t v) {
    std::vector<uint8_t> b(4);
    StoreBE32(b.data(), v);
    return b;
}

class Tweening : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    void TearDown() override {
        // The record goes before the globals, since a default tween is built from atoms that the
        // globals hold.
        DisposeTweenRecord(&r);
        DisposeTweenGlobals(&g);
    }
    // Both start zeroed, so TearDown has defined values to work on even when a test stops at an
    // early assertion.
    EffectTweenGlobals g{};
    EffectTweenRecord r{};
};

TEST_F(Tweening, AbsentParameterGetsADefaultTweenOverTheDuration) {
    Description d;
    ASSERT_EQ(InitializeTweenGlobals(&g, d.Params()), kErrNone);
    ASSERT_EQ(CreateTweenRecord(&g, &r, kPcnt, 1, 4, kTweenTypeFixed, 0, 0x10000, 600), kErrNone);
    EXPECT_TRUE(r.ready);
    EXPECT_TRUE(g.animated);
    ASSERT_NE(r.tween, nullptr);
    // Creating the record does not evaluate the tween; the value stays 0 until EvaluateTweenRecord
    // runs.
    EXPECT_EQ(TweenRecordValue32(r), 0);  // not yet evaluated
    // The default container: 'twen' with 'twnt' 3 and 'data' 1 holding start then end.
    const VYAtom tw = VYFindChildByIndex(g.defaultTweens, 0, FourCC("twen"), 1, nullptr);
    ASSERT_NE(tw, 0);
    uint8_t type[4];
    ASSERT_EQ(VYCopyAtomDataToPtr(g.defaultTweens, VYFindChildByID(g.defaultTweens, tw, FourCC("twnt"), 1, nullptr),
                                  false, 4, type, nullptr),
              kErrNone);
    EXPECT_EQ(LoadBE32(type), kTweenTypeFixed);
    uint8_t data[8];
    int32_t got = 0;
    ASSERT_EQ(VYCopyAtomDataToPtr(g.defaultTweens, VYFindChildByID(g.defaultTweens, tw, FourCC("data"), 1, nullptr),
                                  true, 8, data, &got),
              kErrNone);
    EXPECT_EQ(got, 8);
    EXPECT_EQ(LoadBE32(data), 0u);
    EXPECT_EQ(LoadBE32(data + 4), 0x10000u);
    // Evaluated at 0, d/2 and d, as the tween service gives a tween of the same atoms.
    VYTween reference = nullptr;
    // The expected values come from a second tween over the same atoms rather than from fixed
    // numbers, so the record is held to whatever the tween service computes.
    ASSERT_EQ(VYNewTween(&reference, g.defaultTweens, tw, 600), kErrNone);
    for (int64_t t : {0, 300, 600}) {
        ASSERT_EQ(EvaluateTweenRecord(&r, t), kErrNone);
        Handle h = NewHandle(0);
        ASSERT_EQ(VYDoTween(reference, static_cast<TimeValue>(t), h, nullptr, nullptr, nullptr), kErrNone);
        int32_t want;
        // The result is copied out in the machine's own byte order, without a swap, and compared
        // directly with the record's value.
        std::memcpy(&want, *h, 4);
        EXPECT_EQ(TweenRecordValue32(r), want) << t;
        DisposeHandle(h);
    }
    // The last pass of the loop left the record at time 600, the end of the duration.
    EXPECT_EQ(TweenRecordValue32(r), 0x10000);
    VYDisposeTween(reference);
    // The elapsed time is taken at its low word.
    ASSERT_EQ(EvaluateTweenRecord(&r, (int64_t{1} << 32) + 300), kErrNone);
    EXPECT_EQ(TweenRecordValue32(r), 0x8000);
}

TEST_F(Tweening, ConstantsAndEqualDefaults) {
    struct Case {
        const char* what;
        bool present;         // a 4-byte constant 0x00012345 in the description
        int32_t valueSize;    // read at this size
        int32_t start, end;   // the default
        VYStatus status;
        bool ready, animated;
        int32_t value;
    };
    // The second case asks for six bytes from a four-byte constant and must fail without a ready
    // record. The third has nothing to animate, as start and end are equal, so the record is ready
    // at once with that value and the animated flag stays clear.
    const Case cases[] = {
        {"constant read at its size", true, 4, 0, 0x10000, kErrNone, true, false, 0x00012345},
        {"constant read at size 6", true, 6, 0, 0, kErrParam, false, false, 0},
        {"absent, equal start and end", false, 4, 0x7000, 0x7000, kErrNone, true, false, 0x7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Description d;
        if (c.present) d.Constant(kPcnt, BE32(0x00012345));
        // Every case gets its own globals and record, because a ready record is not read again and
        // the animated flag would carry over.
        EffectTweenGlobals gg{};
        EffectTweenRecord rr{};
        ASSERT_EQ(InitializeTweenGlobals(&gg, d.Params()), kErrNone);
        VYStatus err;
        // Four-byte values pass their defaults as integers; other sizes pass pointers to the
        // bytes, here six zero bytes for a colour.
        if (c.valueSize == 4) {
            err = CreateTweenRecord(&gg, &rr, kPcnt, 1, 4, kTweenTypeFixed, c.start, c.end, 600);
        } else {
            const uint8_t zero[6]{};
            err = CreateTweenRecord(&gg, &rr, kPcnt, 1, c.valueSize, kTweenTypeRGBColor, zero, zero, 600);
        }
        EXPECT_EQ(err, c.status);
        EXPECT_EQ(rr.ready != 0, c.ready);
        EXPECT_EQ(gg.animated != 0, c.animated);
        // None of the three cases builds a tween, the failing one included.
        EXPECT_EQ(rr.tween, nullptr);
        if (c.status == kErrNone) {
            EXPECT_EQ(TweenRecordValue32(rr), c.value);
        }
        DisposeTweenRecord(&rr);
        DisposeTweenGlobals(&gg);
    }
}

TEST_F(Tweening, ReadyRecordIsNotReadAgain) {
    Description d;
    d.Constant(kPcnt, BE32(0x4000));
    ASSERT_EQ(InitializeTweenGlobals(&g, d.Params()), kErrNone);
    ASSERT_EQ(CreateTweenRecord(&g, &r, kPcnt, 1, 4, kTweenTypeFixed, 0, 0x10000, 600), kErrNone);
    DisposeHandle(g.description);  // a second read would find no atom and build a tween
    // Cleared so that TearDown does not meet the handle that was just disposed.
    g.description = nullptr;
    EXPECT_EQ(CreateTweenRecord(&g, &r, kPcnt, 1, 4, kTweenTypeFixed, 0, 0x10000, 600), kErrNone);
    EXPECT_EQ(TweenRecordValue32(r), 0x4000);
    // No container of default tweens was made either, which shows that the second call returned
    // before looking for a parameter.
    EXPECT_EQ(g.defaultTweens, nullptr);
}

TEST_F(Tweening, TweenInTheDescription) {
    Description d;
    d.Tween(kPcnt, 0x10000, 0);
    ASSERT_EQ(InitializeTweenGlobals(&g, d.Params()), kErrNone);
    // The defaults are equal, so falling back to them would give a constant 0 and no animation.
    // The animated flag therefore shows that the description's own tween was used.
    ASSERT_EQ(CreateTweenRecord(&g, &r, kPcnt, 1, 4, kTweenTypeFixed, 0, 0, 100), kErrNone);
    EXPECT_TRUE(g.animated);
    ASSERT_EQ(EvaluateTweenRecord(&r, 25), kErrNone);
    // From 1.0 down to 0 over 100, time 25 has covered a quarter, leaving 0.75 or 0xC000.
    EXPECT_EQ(TweenRecordValue32(r), 0xC000);
}

TEST_F(Tweening, FailedTweenStillSetsTheAnimatedFlag) {
    Description d;
    VYAtom t = 0;
    VYInsertChild(d.c, 0, kPcnt, 1, 0, 0, nullptr, &t);
    VYInsertChild(d.c, t, FourCC("junk"), 1, 0, 0, nullptr, nullptr);  // children, but no 'twnt'
    ASSERT_EQ(InitializeTweenGlobals(&g, d.Params()), kErrNone);
    EXPECT_NE(CreateTweenRecord(&g, &r, kPcnt, 1, 4, kTweenTypeFixed, 0, 0x10000, 100), kErrNone);
    // The flag is set as soon as the parameter turns out to have children, so it stays set
    // although building the tween fails.
    EXPECT_TRUE(g.animated);
    EXPECT_FALSE(r.ready);
}

TEST(FixedPoint, RoundsHalfUpAndSaturatesBothWays) {
    struct Case {
        int32_t a, b, fix, frac;  // the products read as 16.16 and as 2.30
    };
    // Both products round by adding half of the last kept bit and shifting down. For 1 times
    // 0x8000 the sum is 0x10000, which gives 1 in 16.16; for -1 it is 0. The same inputs can
    // saturate in one format and fit in the other: 0x7FFF0000 times 0x20000 is too large for 16.16
    // but gives 0x0003FFF8 in 2.30.
    const Case cases[] = {
        {0x00018000, 0x00018000, 0x00024000, 9},
        {0x7FFF0000, 0x00020000, 0x7FFFFFFF, 0x0003FFF8},
        {INT32_MIN, 0x00020000, INT32_MIN, -0x00040000},
        {0x00000001, 0x00008000, 0x00000001, 0x00000000},  // half of the last bit rounds up
        {-1, 0x00008000, 0x00000000, 0x00000000},          // minus half of it rounds up to 0
        {0x00000001, 0x20000000, 0x00002000, 0x00000001},
        {-1, 0x20000000, -0x2000, 0x00000000},
        {0x60000000, 0x60000000, 0x7FFFFFFF, 0x7FFFFFFF},  // 1.5 x 1.5 overflows 2.30
        {0x60000000, static_cast<int32_t>(0xA0000000), INT32_MIN, INT32_MIN},
        {0x40000000, 0x20000000, 0x7FFFFFFF, 0x20000000},  // 1.0 x 0.5 in 2.30
    };
    for (const Case& c : cases) {
        // The operands are printed in hex, so a negative one shows as its two's complement bits.
        EXPECT_EQ(StaticFixMul(c.a, c.b), c.fix) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(StaticFracMul(c.a, c.b), c.frac) << std::hex << c.a << " " << c.b;
    }
}

}  // namespace
