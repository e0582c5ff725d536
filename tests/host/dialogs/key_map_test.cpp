// The keys held: the event queue keeps the map from the key events it hands out, and GetKeys
// answers it beside the modifier keys and the key VYSetHeldKey names.
#include <gtest/gtest.h>

#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"

namespace {

struct Keys {
    KeyMap map;
    Keys() { GetKeys(map); }
    bool Held(int code) const { return VYIsKeyInMap(map, static_cast<uint8_t>(code)); }
};

void Take(uint16_t what, uint8_t keyCode) {
    ASSERT_TRUE(VYPostEvent(EventRecord{what, static_cast<UInt32>(keyCode) << 8 | 'k', 0, {0, 0}, 0}));
    EventRecord e;
    ASSERT_TRUE(GetNextEvent(kEveryEvent, &e));
}

TEST(HostKeyMap, KeyEventsHoldAndReleaseKeys) {
    VYReleaseAllKeys();
    Take(kKeyDown, 40);
    Take(kAutoKey, 127);
    EXPECT_TRUE(Keys().Held(40));
    EXPECT_TRUE(Keys().Held(127));
    EXPECT_FALSE(Keys().Held(41));
    // A waiting event holds nothing until it is taken.
    ASSERT_TRUE(VYPostEvent(EventRecord{kKeyUp, 40u << 8, 0, {0, 0}, 0}));
    EXPECT_TRUE(Keys().Held(40));
    EventRecord e;
    ASSERT_TRUE(GetNextEvent(kEveryEvent, &e));
    EXPECT_FALSE(Keys().Held(40));
    EXPECT_TRUE(Keys().Held(127));
    // By hand, beside the modifiers and the named key; codes outside 0-127 are ignored.
    VYSetKeyDown(0, true);
    VYSetKeyDown(128, true);
    VYSetKeyDown(-1, true);
    VYSetHeldKey(5);
    VYSetCurrentKeyModifiers(kShiftKeyModifier);
    const Keys k;
    for (int code : {0, 5, 127, int{kVYKeyCodeShift}}) EXPECT_TRUE(k.Held(code)) << code;
    int held = 0;
    for (int code = 0; code < 128; ++code) held += k.Held(code);
    EXPECT_EQ(held, 4);
    VYSetHeldKey(-1);
    VYSetCurrentKeyModifiers(0);
    VYReleaseAllKeys();
    for (int code : {0, 127}) EXPECT_FALSE(Keys().Held(code)) << code;
}

}  // namespace
