#include "host/core/timerecord.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TimeRecord Make(int64_t value, VYTimeScale scale, TimeBase base = nullptr) {
    return TimeRecord{Int64ToWide(value), scale, base};
}

TEST(ConvertTimeScale, RoundsToTheNearestUnitOfTheNewScale) {
    constexpr int64_t kBig = std::numeric_limits<int64_t>::max();
    struct {
        int64_t value;
        VYTimeScale from, to;
        int64_t want;
    } cases[] = {
        {1001, 30000, 2997, 100},  // one NTSC frame: 99.99 units must land on the frame, not before
        {1001 * 1000, 30000, 2997, 100000},
        {1, 600, 1000, 2},  // 1.667 ms
        {1, 3, 1000, 333},
        {2, 3, 1000, 667},
        {1, 2, 1, 1},  // an exact half rounds away from zero
        {-1, 2, 1, -1},
        {-1001, 30000, 2997, -100},
        {44100 * 3600, 44100, 48000, 48000ll * 3600},
        {1ll << 50, 30000, 10000, 375299968947541ll},  // the product needs more than 64 bits
        {kBig, 1000000000, 1000000000, kBig},
        {kBig / 2, 1, 3, kBig},  // the result itself does not fit: saturates
        {-(kBig / 2), 1, 3, std::numeric_limits<int64_t>::min()},
    };
    for (auto& t : cases) {
        TimeRecord r = Make(t.value, t.from);
        ConvertTimeScale(&r, t.to);
        EXPECT_EQ(WideToInt64(r.value), t.want) << t.value << " at " << t.from << " -> " << t.to;
        EXPECT_EQ(r.scale, t.to);
        EXPECT_EQ(r.base, nullptr);
    }
}

TEST(ConvertTimeScale, RecordsWithoutAUsableScaleStayAsTheyAre) {
    TimeRecord r = Make(1234, -1);  // "no time" marker
    ConvertTimeScale(&r, 1000);
    EXPECT_EQ(WideToInt64(r.value), 1234);
    EXPECT_EQ(r.scale, -1);
    r = Make(1234, 0);
    ConvertTimeScale(&r, 1000);
    EXPECT_EQ(r.scale, 0);
    r = Make(1234, 600);
    ConvertTimeScale(&r, -5);
    EXPECT_EQ(WideToInt64(r.value), 1234);
    EXPECT_EQ(r.scale, 600);
    ConvertTimeScale(nullptr, 600);  // tolerated
}

TEST(ConvertTimeScale, ScaleZeroMeansTheTimeBasesOwnScale) {
    auto* base = reinterpret_cast<TimeBase>(uintptr_t{0x1000});
    TimeRecord r = Make(90000, 90000, base);
    ConvertTimeScale(&r, 0);  // nobody told us the base's scale yet
    EXPECT_EQ(r.scale, 90000);

    SetTimeBaseScaleProc([](TimeBase) -> VYTimeScale { return 600; });
    ConvertTimeScale(&r, 0);
    EXPECT_EQ(r.scale, 600);
    EXPECT_EQ(WideToInt64(r.value), 600);
    EXPECT_EQ(r.base, base);

    TimeRecord unbased = Make(5, 600);
    ConvertTimeScale(&unbased, 0);  // no base to ask
    EXPECT_EQ(unbased.scale, 600);
    SetTimeBaseScaleProc(nullptr);
}

}  // namespace
