// The component property helper over a small table of its own: info, reads and their sizes, writes of
// plain and object values with their changed procedure and listeners, listeners and their collection.
#include <gtest/gtest.h>

#include <cstddef>

#include "render/visual/property_helper.h"
#include "tests/render/visual/visual_fixtures.h"

namespace {

using namespace visual_test;

// The table reaches these fields by offset, so each type must keep the size its row states. The
// starting values differ (5, 9, 3), which shows which field a read came from.
struct Record {
    UInt32 plain = 5;
    BKTypeRef object = nullptr;
    UInt16 readOnly = 9;
    UInt32 hidden = 3;
    int changes = 0;
};

// Receives the same record pointer that was handed to the write, so the count lands in that test's
// own record.
void Changed(void* record, ComponentPropertyClass, ComponentPropertyID) {
    ++static_cast<Record*>(record)->changes;
}

constexpr OSType kClass = FourCC("test");
// The tests show what the flags do: 'rdon' (0x8) can be read but not written, 'hide' (0x2) refuses
// reads, and 'plai' (0x10a) has both bits plus the 0x100 that listeners need. The object row adds
// 0x40 to that, and its values are retained and compared by equality. The last row repeats the
// first one's class and ID to prove that the first match wins.
const VYComponentPropertyHelperEntry kTable[] = {
    {kClass, FourCC("plai"), FourCC("long"), 4, 0x10a, offsetof(Record, plain), Changed},
    {kClass, FourCC("obj "), FourCC("opaq"), sizeof(BKTypeRef), 0x14a, offsetof(Record, object), Changed},
    {kClass, FourCC("rdon"), FourCC("shrt"), 2, 0x8, offsetof(Record, readOnly), nullptr},
    {kClass, FourCC("hide"), FourCC("long"), 4, 0x2, offsetof(Record, hidden), nullptr},
    {kClass, FourCC("plai"), FourCC("long"), 4, 0x8, offsetof(Record, hidden), nullptr},  // never found
};
// Passed beside the table in each call, so it must follow the number of rows: too small hides the
// last ones, too large reads past the end.
constexpr UInt32 kCount = 5;

// The listener's refCon is a Heard, which must therefore outlive its registration.
struct Heard {
    int count = 0;
    static void Proc(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void* refCon) {
        ++static_cast<Heard*>(refCon)->count;
    }
};

// A unit whose configuring mutex the helper takes (a base unit with no graph passes it).
struct Unit {
    ComponentInstance ci = nullptr;
    // A failed ASSERT returns from this function alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE; without that the test would carry on with a null component.
    void SetUp() {
        ASSERT_NO_FATAL_FAILURE(Bundle());
        ASSERT_EQ(OpenADefaultComponent(kVYVisualUnitComponentType, kVYBaseVisualUnitSubType, &ci), kErrNone);
    }
    ~Unit() { CloseComponent(ci); }
};

TEST(PropertyHelper, FindAndInfo) {
    EXPECT_EQ(VYComponentPropertyHelperFindEntry(kTable, kCount, kClass, FourCC("plai")), &kTable[0]);
    // The count bounds the search, not the table: with 0 even an existing ID is not found.
    EXPECT_EQ(VYComponentPropertyHelperFindEntry(kTable, 0, kClass, FourCC("plai")), nullptr);
    EXPECT_EQ(VYComponentPropertyHelperFindEntry(kTable, kCount, FourCC("othr"), FourCC("plai")), nullptr);
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    EXPECT_EQ(VYComponentPropertyHelperGetInfo(kTable, kCount, kClass, FourCC("rdon"), &type, &size, &flags),
              kErrNone);
    EXPECT_EQ(type, FourCC("shrt"));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(flags, 0x8u);
    // Each out parameter may be null when the caller needs only to know that the property exists.
    EXPECT_EQ(
        VYComponentPropertyHelperGetInfo(kTable, kCount, kClass, FourCC("rdon"), nullptr, nullptr, nullptr),
        kErrNone);
    EXPECT_EQ(VYComponentPropertyHelperGetInfo(kTable, kCount, kClass, FourCC("none"), &type, &size, &flags),
              kErrPropertyNotSupported);
}

TEST(PropertyHelper, Reads) {
    Record r;
    // At 16 bytes this is larger than the 2-byte value. A larger buffer is accepted, and the used
    // size tells how much of it was filled.
    UInt32 big[4] = {};
    ByteCount used = 0;
    EXPECT_EQ(VYComponentPropertyHelperGetProperty(&r, kTable, kCount, kClass, FourCC("rdon"), sizeof big,
                                                   big, &used),
              kErrNone);
    EXPECT_EQ(used, 2u);
    UInt16 got = 0;
    std::memcpy(&got, big, 2);
    EXPECT_EQ(got, 9);
    // One byte cannot hold the 2-byte value, so the read is refused rather than cut short.
    UInt8 small = 0;
    EXPECT_EQ(
        VYComponentPropertyHelperGetProperty(&r, kTable, kCount, kClass, FourCC("rdon"), 1, &small, &used),
        kErrInvalidChannelLayout);
    // The size matches here, so the refusal comes from the row's flags.
    EXPECT_EQ(
        VYComponentPropertyHelperGetProperty(&r, kTable, kCount, kClass, FourCC("hide"), 4, big, nullptr),
        kErrNotAvailableYet);
    EXPECT_EQ(
        VYComponentPropertyHelperGetProperty(&r, kTable, kCount, kClass, FourCC("none"), 4, big, nullptr),
        kErrPropertyNotSupported);
}

TEST(PropertyHelper, WritesCallTheProcedureAndListenersOnlyOnChange) {
    Unit unit;
    ASSERT_NO_FATAL_FAILURE(unit.SetUp());
    Record r;
    VYComponentPropertyListenersRef listeners = nullptr;
    Heard heard;
    ASSERT_EQ(VYComponentPropertyHelperAddListener(kTable, kCount, &listeners, kClass, FourCC("plai"),
                                                   Heard::Proc, &heard),
              kErrNone);
    // The first equals the record's starting value of 5, so writing it succeeds but counts as no
    // change.
    const UInt32 same = 5, other = 6;
    auto set = [&](OSType id, ByteCount size, const void* v) {
        return VYComponentPropertyHelperSetProperty(&r, listeners, unit.ci, kTable, kCount, kClass, id, size,
                                                    v);
    };
    EXPECT_EQ(set(FourCC("plai"), 4, &same), kErrNone);
    EXPECT_EQ(r.changes, 0);
    EXPECT_EQ(heard.count, 0);
    EXPECT_EQ(set(FourCC("plai"), 4, &other), kErrNone);
    EXPECT_EQ(r.plain, 6u);
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(heard.count, 1);
    // A write must have the row's size: 2 bytes for a 4-byte value are refused.
    EXPECT_EQ(set(FourCC("plai"), 2, &other), kErrInvalidChannelLayout);
    // Two bytes is the right size for this row, so the failure is about writing and not about
    // size.
    EXPECT_EQ(set(FourCC("rdon"), 2, &other), kErrPropertyReadOnly);
    EXPECT_EQ(set(FourCC("none"), 4, &other), kErrPropertyNotSupported);
    // Object values: retained when stored, released when replaced, compared by equality.
    BKStringRef a = BKStringCreateWithCString(nullptr, "value", kBKStringEncodingASCII);
    // Created separately from the first string but with equal text, to tell comparison by value
    // from comparison by pointer.
    BKStringRef equal = BKStringCreateWithCString(nullptr, "value", kBKStringEncodingASCII);
    BKStringRef b = BKStringCreateWithCString(nullptr, "other", kBKStringEncodingASCII);
    // Later counts are checked against this one, since the absolute number is not the helper's
    // concern.
    const long base = BKGetRetainCount(a);
    // An object property is written through a pointer to the reference, so the size is that of the
    // reference and not of the string.
    BKTypeRef v = a;
    EXPECT_EQ(set(FourCC("obj "), sizeof v, &v), kErrNone);
    EXPECT_EQ(BKGetRetainCount(a), base + 1);
    EXPECT_EQ(r.changes, 2);
    v = equal;
    EXPECT_EQ(set(FourCC("obj "), sizeof v, &v), kErrNone);
    EXPECT_EQ(r.object, a);  // equal: nothing changes
    EXPECT_EQ(r.changes, 2);
    v = b;
    EXPECT_EQ(set(FourCC("obj "), sizeof v, &v), kErrNone);
    EXPECT_EQ(BKGetRetainCount(a), base);
    EXPECT_EQ(r.object, b);
    // Null is a valid object value: it empties the field and counts as a change.
    v = nullptr;
    EXPECT_EQ(set(FourCC("obj "), sizeof v, &v), kErrNone);
    EXPECT_EQ(r.object, nullptr);
    // The four changes are the plain 6, the first string, the other string and null; the equal
    // string added none.
    EXPECT_EQ(r.changes, 4);
    EXPECT_EQ(heard.count, 1);  // the object property has no listener of its own
    EXPECT_EQ(VYComponentPropertyHelperRemoveListener(kTable, kCount, &listeners, kClass, FourCC("plai"),
                                                      Heard::Proc, &heard),
              kErrNone);
    EXPECT_EQ(listeners, nullptr);
    for (BKStringRef s : {a, equal, b})
        BKRelease(s);
}

// The caller owns just a null slot. The helper gets its address, fills it at the first add and
// sets it back to null when the last listener goes, so a copy of the slot must not be used after
// that.
TEST(PropertyHelper, ListenersAndTheirCollection) {
    VYComponentPropertyListenersRef slot = nullptr;
    Heard one, two;
    // Without flag 0x100, or before any listener: not supported.
    EXPECT_EQ(VYComponentPropertyHelperAddListener(kTable, kCount, &slot, kClass, FourCC("rdon"), Heard::Proc,
                                                   &one),
              kErrPropertyNotSupported);
    // This row does allow listeners, but the slot is still null, so there is nothing to remove
    // from.
    EXPECT_EQ(VYComponentPropertyHelperRemoveListener(kTable, kCount, &slot, kClass, FourCC("plai"),
                                                      Heard::Proc, &one),
              kErrPropertyNotSupported);
    ASSERT_EQ(VYComponentPropertyHelperAddListener(kTable, kCount, &slot, kClass, FourCC("plai"), Heard::Proc,
                                                   &one),
              kErrNone);
    // Kept to show that the second add joins the existing collection instead of replacing it.
    VYComponentPropertyListenersRef first = slot;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(VYComponentPropertyHelperAddListener(kTable, kCount, &slot, kClass, FourCC("plai"), Heard::Proc,
                                                   &two),
              kErrNone);
    EXPECT_EQ(slot, first);
    EXPECT_EQ(VYComponentPropertyHelperRemoveListener(kTable, kCount, &slot, kClass, FourCC("plai"),
                                                      Heard::Proc, &one),
              kErrNone);
    EXPECT_EQ(slot, first);  // one left
    EXPECT_NE(VYComponentPropertyHelperRemoveListener(kTable, kCount, &slot, kClass, FourCC("plai"),
                                                      Heard::Proc, &one),
              kErrNone);  // no longer there: the collection's failure
    EXPECT_EQ(VYComponentPropertyHelperRemoveListener(kTable, kCount, &slot, kClass, FourCC("plai"),
                                                      Heard::Proc, &two),
              kErrNone);
    EXPECT_EQ(slot, nullptr);  // the last one released it
    ASSERT_EQ(VYComponentPropertyHelperAddListener(kTable, kCount, &slot, kClass, FourCC("plai"), Heard::Proc,
                                                   &one),
              kErrNone);
    EXPECT_NE(slot, nullptr);  // a new collection
    // Removing the last listener again also releases the new collection, so the test leaves none
    // behind.
    EXPECT_EQ(VYComponentPropertyHelperRemoveListener(kTable, kCount, &slot, kClass, FourCC("plai"),
                                                      Heard::Proc, &one),
              kErrNone);
}

TEST(PropertyHelper, BaseAnswersOfUnits) {
    // Two component errors, a bad selector and an unimplemented call, become the property error
    // that callers expect. Other results, success included, pass through unchanged.
    EXPECT_EQ(VYUnitPropertyFromBase(kErrBadComponentSelector), kErrPropertyNotSupported);
    EXPECT_EQ(VYUnitPropertyFromBase(kErrUnimplemented), kErrPropertyNotSupported);
    EXPECT_EQ(VYUnitPropertyFromBase(kErrPropertyReadOnly), kErrPropertyReadOnly);
    EXPECT_EQ(VYUnitPropertyFromBase(kErrNone), kErrNone);
}

}  // namespace
