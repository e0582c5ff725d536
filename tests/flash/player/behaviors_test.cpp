// Clip-event indexes and the per-frame event counters.
#include <gtest/gtest.h>

#include "flash/player/behaviors.h"

namespace flash {
namespace {

TEST(EventInfo, IndexesAndLimits) {
    const int bits[] = {kVYEventLoad,      kVYEventEnterFrame, kVYEventUnload, kVYEventMouseMove, kVYEventMouseDown,
                        kVYEventMouseUp,   kVYEventKeyDown,    kVYEventKeyUp,  kVYEventData};
    for (int i = 0; i < kVYEventCount; ++i) EXPECT_EQ(GetEventIndex(bits[i]), i);
    for (int bad : {0, 3, 0x18, 0x200, -1, 0x7FFFFFFF}) EXPECT_EQ(GetEventIndex(bad), -1) << bad;

    EventInfo info;
    // enterFrame: once a frame; a second one is refused until the counters are cleared.
    EXPECT_FALSE(info.IsDirty(kVYEventEnterFrame));
    info.SetDirty(kVYEventEnterFrame);
    EXPECT_TRUE(info.IsDirty(kVYEventEnterFrame));
    // mouseMove: no limit.
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(info.IsDirty(kVYEventMouseMove));
        info.SetDirty(kVYEventMouseMove);
    }
    EXPECT_EQ(info.counts[3], 10);
    // A value of two bits is no event: always dirty, never counted.
    EXPECT_TRUE(info.IsDirty(3));
    info.SetDirty(3);
    info.Clear(kVYEventEnterFrame);
    EXPECT_FALSE(info.IsDirty(kVYEventEnterFrame));
    EXPECT_EQ(info.counts[3], 10);
    info.Clear();
    for (int32_t c : info.counts) EXPECT_EQ(c, 0);

    BehaviorList list;
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.staticActions.flags, 0);
}

}  // namespace
}  // namespace flash
