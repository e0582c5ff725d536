// The walk over a component's table of property rows: finding a row, narrowing its info, reading
// a value aside, and the property list's records.
#include "host/components/property_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

struct Unit {
    SInt32 level = 7;
    bool metering = true;
    VYStatus levelError = kErrNone;  // what a read of the level answers
    int reads = 0;
};

using Row = PropertyRow<Unit>;

constexpr UInt32 kRW = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow;
constexpr UInt32 kRO = kComponentPropertyFlagCanGetNow;

VYStatus GetLevel(Unit* u, const Row&, PropertyAnswer& a) {
    ++u->reads;
    a.Put(u->level);
    return u->levelError;
}
VYStatus SetLevel(Unit* u, const Row&, ByteCount, const void* value) {
    std::memcpy(&u->level, value, sizeof u->level);
    return kErrNone;
}
// A read that puts a value, fails, and asks for what it put to be handed over anyway.
VYStatus GetNamed(Unit*, const Row&, PropertyAnswer& a) {
    a.Put(UInt32{0xABCD});
    a.HandOverOnFailure();
    return kErrParam;
}
// Echoes the caller's first word back, doubled, in as much room as the caller gave.
VYStatus GetEcho(Unit*, const Row&, PropertyAnswer& a) {
    UInt32 asked = 0;
    std::memcpy(&asked, a.request(), sizeof asked);
    UInt8* out = a.Reserve(a.room());
    if (!out) return kErrParam;
    std::memset(out, 0, a.room());
    asked *= 2;
    std::memcpy(out, &asked, sizeof asked);
    return kErrNone;
}
VYStatus NeedsMetering(Unit* u, PropertyInfo& info) {
    if (!u->metering) return kErrPropertyNotSupported;
    info.flags &= ~kComponentPropertyFlagCanSetNow;
    return kErrNone;
}

constexpr Row kRows[] = {
    Row::Make("unit", "levl", FourCC("long"), 4, kRW, GetLevel, SetLevel),
    Row::Make("unit", "metr", FourCC("long"), 4, kRW, GetLevel, SetLevel).If(NeedsMetering),
    Row::Make("unit", "name", FourCC("ui32"), 4, kRO, GetNamed).Unlisted(),
    Row::Make("unit", "echo", FourCC("ui32"), 4, kRO, GetEcho),
};

TEST(PropertyRows, ARowIsFoundByClassAndID) {
    EXPECT_EQ(FindPropertyRow<Unit>(kRows, FourCC("unit"), FourCC("levl")), &kRows[0]);
    EXPECT_EQ(FindPropertyRow<Unit>(kRows, FourCC("unit"), FourCC("echo")), &kRows[3]);
    EXPECT_EQ(FindPropertyRow<Unit>(kRows, FourCC("unit"), FourCC("none")), nullptr);
    EXPECT_EQ(FindPropertyRow<Unit>(kRows, FourCC("othr"), FourCC("levl")), nullptr);
    EXPECT_EQ(FindPropertyRow<Unit>({}, FourCC("unit"), FourCC("levl")), nullptr);
}

TEST(PropertyRows, InfoIsTheRowsNarrowedByItsTest) {
    struct Case {
        OSType id;
        bool metering;
        VYStatus status;
        UInt32 flags;
    };
    const Case cases[] = {
        {FourCC("levl"), false, kErrNone, kRW},
        {FourCC("metr"), true, kErrNone, kRO},  // the test took the set flag away
        {FourCC("metr"), false, kErrPropertyNotSupported, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.id));
        Unit u;
        u.metering = c.metering;
        const Row* row = FindPropertyRow<Unit>(kRows, FourCC("unit"), c.id);
        ASSERT_NE(row, nullptr);
        PropertyInfo info;
        EXPECT_EQ(PropertyRowInfo(&u, *row, &info), c.status);
        if (c.status == kErrNone) {
            EXPECT_EQ(info.type, FourCC("long"));
            EXPECT_EQ(info.size, 4u);
            EXPECT_EQ(info.flags, c.flags);
        }
    }
}

TEST(PropertyRows, AFailedReadLeavesTheCallersBufferAlone) {
    Unit u;
    u.level = 42;
    SInt32 value = -1;
    ByteCount used = 0;
    ASSERT_EQ(GetPropertyFromRow(&u, kRows[0], sizeof value, &value, &used), kErrNone);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(used, 4u);

    u.levelError = kErrNotAvailableYet;
    u.level = 99;
    value = -1;
    used = 0;
    EXPECT_EQ(GetPropertyFromRow(&u, kRows[0], sizeof value, &value, &used), kErrNotAvailableYet);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(used, 0u);

    // A read that asks for its value to be handed over with the failure; the size stays unset.
    UInt32 named = 0;
    EXPECT_EQ(GetPropertyFromRow(&u, kRows[2], sizeof named, &named, &used), kErrParam);
    EXPECT_EQ(named, 0xABCDu);
    EXPECT_EQ(used, 0u);
}

TEST(PropertyRows, AReadSeesTheCallersRequestAndItsRoom) {
    Unit u;
    UInt8 buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    const UInt32 asked = 21;
    std::memcpy(buffer, &asked, sizeof asked);
    ByteCount used = 0;
    ASSERT_EQ(GetPropertyFromRow(&u, kRows[3], sizeof buffer, buffer, &used), kErrNone);
    EXPECT_EQ(used, sizeof buffer);
    UInt32 answered = 0;
    std::memcpy(&answered, buffer, sizeof answered);
    EXPECT_EQ(answered, 42u);
    EXPECT_EQ(buffer[11], 0);

    // More room than the answer can hold: refused, the buffer untouched.
    std::vector<UInt8> big(PropertyAnswer::kCapacity + 1, 0xEE);
    std::memcpy(big.data(), &asked, sizeof asked);
    EXPECT_EQ(GetPropertyFromRow(&u, kRows[3], static_cast<ByteCount>(big.size()), big.data(), nullptr),
              kErrParam);
    EXPECT_EQ(big[4], 0xEE);
}

TEST(PropertyRows, ThePropertyListHoldsListedRowsWhoseInfoSucceeds) {
    struct Case {
        bool metering;
        std::vector<OSType> ids;
    };
    const Case cases[] = {
        {true, {FourCC("levl"), FourCC("metr"), FourCC("echo")}},
        {false, {FourCC("levl"), FourCC("echo")}},
    };
    for (const Case& c : cases) {
        Unit u;
        u.metering = c.metering;
        std::vector<UInt8> bytes;
        AppendPropertyListRecords<Unit>(&u, kRows, &bytes);
        ASSERT_EQ(bytes.size(), 20 * c.ids.size());
        for (size_t i = 0; i < c.ids.size(); ++i) {
            const UInt8* r = bytes.data() + 20 * i;
            EXPECT_EQ(LoadBE32(r), FourCC("unit"));
            EXPECT_EQ(LoadBE32(r + 4), c.ids[i]);
        }
        // The second record carries the narrowed flags when metering is on.
        if (c.metering) {
            EXPECT_EQ(LoadBE32(bytes.data() + 28), FourCC("long"));
            EXPECT_EQ(LoadBE32(bytes.data() + 32), 4u);
            EXPECT_EQ(LoadBE32(bytes.data() + 36), kRO);
        }
        const UInt8* last = bytes.data() + bytes.size() - 20;
        EXPECT_EQ(LoadBE32(last + 8), FourCC("ui32"));
        EXPECT_EQ(LoadBE32(last + 16), kRO);
    }
}

}  // namespace
