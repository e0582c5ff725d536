/*
 * Drives the dictionary, number, data and array calls and checks both what they store and the
 * retain counts they leave. The small makers return objects the caller owns, so a fresh object
 * starts at a count of 1 and each slot of a container that holds it adds one. The tests rest on
 * that sum: they read counts after a set, replace or remove, and expect 1 again once the container
 * has let go. Values read from a container are borrowed and not released here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"

namespace {

// Makes a new object on each call, even for equal text, which the lookups by an equal but separate
// key depend on. The caller must release it.
BKStringRef S(const char* s) {
    return BKStringCreateWithCString(kBKAllocatorDefault, s, kBKStringEncodingUTF8);
}

BKNumberRef Int(int64_t v) {
    return BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt64Type, &v);
}
BKNumberRef Dbl(double v) {
    return BKNumberCreate(kBKAllocatorDefault, kBKNumberFloat64Type, &v);
}

TEST(Dictionaries, SetGetReplaceRemoveAndBalanceReferences) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef key = S("frmt");
    BKStringRef sameKey = S("frmt");  // a different object with the same characters
    BKStringRef value = S("H.264");
    BKNumberRef number = Int(30);
    ASSERT_TRUE(BKDictionarySetValue(d, key, value));
    EXPECT_EQ(BKGetRetainCount(key), 2);
    EXPECT_EQ(BKGetRetainCount(value), 2);
    EXPECT_EQ(BKDictionaryGetCount(d), 1);
    EXPECT_EQ(BKDictionaryGetValue(d, sameKey), value);
    EXPECT_FALSE(BKDictionaryAddValue(d, sameKey, number));  // Add does not replace
    EXPECT_EQ(BKDictionaryGetValue(d, key), value);
    ASSERT_TRUE(BKDictionarySetValue(d, sameKey, number));  // Set does
    EXPECT_EQ(BKDictionaryGetCount(d), 1);
    EXPECT_EQ(BKGetRetainCount(value), 1);                     // the replaced value was released
    EXPECT_EQ(BKGetRetainCount(sameKey), 1);                   // the first key stays the stored one
    EXPECT_FALSE(BKDictionaryReplaceValue(d, value, number));  // Replace needs the key present
    EXPECT_EQ(BKDictionaryGetValue(d, value), nullptr);

    // Numbers compare by value across types: 2 and 2.0 are the same key.
    BKNumberRef two = Int(2), twoPointZero = Dbl(2.0), half = Dbl(0.5);
    ASSERT_TRUE(BKDictionarySetValue(d, two, half));
    EXPECT_EQ(BKDictionaryGetValue(d, twoPointZero), half);
    EXPECT_EQ(BKDictionaryGetCount(d), 2);

    // A mutable string key is frozen: changing it afterwards does not lose the entry.
    BKMutableStringRef mkey = BKStringCreateMutable(kBKAllocatorDefault, 0);
    BKStringAppendCString(mkey, "name", kBKStringEncodingUTF8);
    ASSERT_TRUE(BKDictionarySetValue(d, mkey, value));
    BKStringAppendCString(mkey, "-changed", kBKStringEncodingUTF8);
    BKStringRef name = S("name");
    // The lookup goes by the text at the time of insertion: name still matches, while mkey now
    // reads "name-changed" and finds nothing.
    EXPECT_EQ(BKDictionaryGetValue(d, name), value);
    EXPECT_EQ(BKDictionaryGetValue(d, mkey), nullptr);

    BKTypeRef keys[3], values[3];
    BKDictionaryGetKeysAndValues(d, keys, values);
    // Counts matches instead of testing a fixed slot, so the test does not depend on the order of
    // the entries. The key is compared with BKEqual because mkey itself has changed since it was
    // stored; the value must be the very same object.
    int found = 0;
    for (int i = 0; i < 3; ++i)
        found += BKEqual(keys[i], name) && values[i] == value;
    EXPECT_EQ(found, 1);

    EXPECT_FALSE(BKDictionarySetValue(d, nullptr, value));
    EXPECT_FALSE(BKDictionarySetValue(d, key, nullptr));
    // Removal goes by equality too: passing 2.0 drops the entry stored under 2, and the dictionary
    // gives up its references to both that key and its value.
    ASSERT_TRUE(BKDictionaryRemoveValue(d, twoPointZero));
    EXPECT_FALSE(BKDictionaryContainsKey(d, two));
    EXPECT_EQ(BKGetRetainCount(half), 1);
    EXPECT_EQ(BKGetRetainCount(two), 1);

    BKMutableDictionaryRef copy = BKDictionaryCreateMutableCopy(kBKAllocatorDefault, 0, d);
    EXPECT_TRUE(BKEqual(copy, d));
    // The keys stay the same, but frmt now maps to a string in the copy and still to the number in
    // d, so one differing value breaks equality.
    BKDictionarySetValue(copy, key, value);
    EXPECT_FALSE(BKEqual(copy, d));
    BKRelease(copy);

    BKRelease(d);
    for (BKTypeRef o :
         {BKTypeRef(key), BKTypeRef(sameKey), BKTypeRef(value), BKTypeRef(number), BKTypeRef(mkey)})
        EXPECT_EQ(BKGetRetainCount(o), 1);
    for (BKTypeRef o :
         {BKTypeRef(key), BKTypeRef(sameKey), BKTypeRef(value), BKTypeRef(number), BKTypeRef(two),
          BKTypeRef(twoPointZero), BKTypeRef(half), BKTypeRef(mkey), BKTypeRef(name)})
        BKRelease(o);

    // Immutable dictionaries refuse changes; a fixed capacity refuses one entry too many.
    BKStringRef k = S("k");
    // One object serves as both key and value, so the dictionary has to drop two references on
    // release for the final count of 1 to hold.
    BKTypeRef kv[] = {k};
    BKDictionaryRef fixed = BKDictionaryCreate(kBKAllocatorDefault, kv, kv, 1);
    EXPECT_FALSE(BKDictionarySetValue(const_cast<BKMutableDictionaryRef>(fixed), k, k));
    BKMutableDictionaryRef small = BKDictionaryCreateMutable(kBKAllocatorDefault, 1);
    EXPECT_TRUE(BKDictionarySetValue(small, k, k));
    BKStringRef other = S("other");
    EXPECT_FALSE(BKDictionarySetValue(small, other, k));
    EXPECT_TRUE(BKDictionarySetValue(small, k, other));  // replacing needs no room
    BKRelease(small);
    BKRelease(fixed);
    EXPECT_EQ(BKGetRetainCount(k), 1);
    EXPECT_EQ(BKGetRetainCount(other), 1);
    BKRelease(k);
    BKRelease(other);
}

TEST(Numbers, ValuesConvertAndReportLoss) {
    // A converted value is stored even when the call returns false, so inexact rows have a want
    // too. Integers out of range stick at the limit instead of wrapping: 300 as 8 bits gives 127,
    // not 44. Fractions are cut toward zero, so -2.5 gives -2, and NaN gives 0. A 32-bit float has
    // 24 bits of precision, so 16777216 is exact while 16777217 comes back as 16777216.
    struct {
        BKNumberRef number;
        BKNumberType as;
        bool exact;
        double want;
    } cases[] = {
        {Int(300), kBKNumberSInt8Type, false, 127},
        {Int(-300), kBKNumberSInt16Type, true, -300},
        {Int(-70000), kBKNumberSInt16Type, false, -32768},
        {Dbl(2.5), kBKNumberSInt32Type, false, 2},
        {Dbl(-2.5), kBKNumberSInt32Type, false, -2},
        {Dbl(1e30), kBKNumberSInt32Type, false, 2147483647},
        {Dbl(std::nan("")), kBKNumberSInt32Type, false, 0},
        {Dbl(44100.0), kBKNumberSInt32Type, true, 44100},
        {Int(1 << 24), kBKNumberFloat32Type, true, 1 << 24},
        {Int((1 << 24) + 1), kBKNumberFloat32Type, false, 1 << 24},
        {Dbl(0.1), kBKNumberFloat32Type, false, static_cast<float>(0.1)},
        {Int(INT64_MAX), kBKNumberFloat64Type, false, 9223372036854775808.0},
    };
    for (auto& t : cases) {
        double got = 0;
        bool exact;
        // The value is written through an untyped pointer, so the variable passed must have
        // exactly the width that t.as names.
        if (t.as == kBKNumberFloat32Type) {
            float f = 0;
            exact = BKNumberGetValue(t.number, t.as, &f);
            got = f;
        } else if (t.as == kBKNumberFloat64Type) {
            exact = BKNumberGetValue(t.number, t.as, &got);
        } else {
            int64_t wide = 0;
            int32_t i32 = 0;
            int16_t i16 = 0;
            int8_t i8 = 0;
            void* out = t.as == kBKNumberSInt8Type    ? static_cast<void*>(&i8)
                        : t.as == kBKNumberSInt16Type ? static_cast<void*>(&i16)
                                                      : static_cast<void*>(&i32);
            exact = BKNumberGetValue(t.number, t.as, out);
            wide = t.as == kBKNumberSInt8Type ? i8 : t.as == kBKNumberSInt16Type ? i16 : i32;
            got = static_cast<double>(wide);
        }
        EXPECT_EQ(exact, t.exact) << got;
        EXPECT_EQ(got, t.want);
        BKRelease(t.number);
    }
    int32_t v = 7;
    BKNumberRef n = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &v);
    EXPECT_EQ(BKGetTypeID(n), BKNumberGetTypeID());
    EXPECT_EQ(BKNumberGetType(n), kBKNumberSInt32Type);
    EXPECT_FALSE(BKNumberIsFloatType(n));
    EXPECT_EQ(BKNumberCreate(kBKAllocatorDefault, 99, &v), nullptr);
    BKStringRef notANumber = S("7");
    EXPECT_FALSE(
        BKNumberGetValue(reinterpret_cast<BKNumberRef>(notANumber), kBKNumberSInt32Type, &v));  // refused
    BKRelease(notANumber);
    BKRelease(n);
}

TEST(DataAndArrays, ContentsRangesAndReferences) {
    const UInt8 bytes[] = {1, 2, 3, 4, 5};
    BKMutableDataRef data = BKDataCreateMutable(kBKAllocatorDefault, 8);
    ASSERT_TRUE(BKDataAppendBytes(data, bytes, 5));
    // Five bytes are in and five more would make 10, so nothing is appended; the refused read of
    // offsets 3 to 5 further down shows the length is still 5.
    EXPECT_FALSE(BKDataAppendBytes(data, bytes, 5));                                          // capacity 8
    // Puts the bytes at offsets 3 and 4 over those at 1 and 2, so 1 2 3 4 5 becomes 1 4 5 4 5. The
    // source lies inside the buffer being changed, so its bytes must survive the edit.
    ASSERT_TRUE(BKDataReplaceBytes(data, BKRangeMake(1, 2), BKDataGetBytePtr(data) + 3, 2));  // from itself
    UInt8 out[5] = {};
    ASSERT_TRUE(BKDataGetBytes(data, BKRangeMake(0, 5), out));
    EXPECT_EQ(std::vector<UInt8>(out, out + 5), (std::vector<UInt8>{1, 4, 5, 4, 5}));
    EXPECT_FALSE(BKDataGetBytes(data, BKRangeMake(3, 3), out));
    ASSERT_TRUE(BKDataSetLength(data, 7));
    EXPECT_EQ(BKDataGetBytePtr(data)[6], 0);
    BKDataRef frozen = BKDataCreateCopy(kBKAllocatorDefault, data);
    EXPECT_TRUE(BKEqual(frozen, data));
    EXPECT_FALSE(BKDataAppendBytes(const_cast<BKMutableDataRef>(frozen), bytes, 1));

    // An array holds a reference to each value; reversing in place keeps every count where it was.
    BKMutableArrayRef array = BKArrayCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef a = S("a"), b = S("b"), c = S("c");
    for (BKTypeRef v : {BKTypeRef(a), BKTypeRef(b), BKTypeRef(c)})
        ASSERT_TRUE(BKArrayAppendValue(array, v));
    ASSERT_TRUE(BKArrayAppendValue(array, frozen));
    EXPECT_EQ(BKGetRetainCount(a), 2);
    // Swaps from both ends until the indices meet: 0 with 3, then 1 with 2, which turns a b c
    // frozen into frozen c b a.
    for (BKIndex i = 0, j = BKArrayGetCount(array) - 1; i < j; ++i, --j)
        BKArrayExchangeValuesAtIndices(array, i, j);
    EXPECT_EQ(BKArrayGetValueAtIndex(array, 0), frozen);
    EXPECT_EQ(BKArrayGetValueAtIndex(array, 3), a);
    EXPECT_EQ(BKGetRetainCount(a), 2);
    // Index 3 is the last, so reading at 4 gives null. The refused write at 9 must not retain a,
    // which its final count confirms.
    EXPECT_EQ(BKArrayGetValueAtIndex(array, 4), nullptr);
    EXPECT_FALSE(BKArraySetValueAtIndex(array, 9, a));
    // Index 1 holds c after the reversal. The new value has to be retained before the old one is
    // released, or an object held by the array alone would be freed midway; the count stays at 2.
    ASSERT_TRUE(
        BKArraySetValueAtIndex(array, 1, BKArrayGetValueAtIndex(array, 1)));  // a value replacing itself
    EXPECT_EQ(BKGetRetainCount(c), 2);
    ASSERT_TRUE(BKArrayRemoveValueAtIndex(array, 0));
    EXPECT_EQ(BKGetRetainCount(frozen), 1);
    BKRelease(array);
    for (BKTypeRef v : {BKTypeRef(a), BKTypeRef(b), BKTypeRef(c)}) {
        EXPECT_EQ(BKGetRetainCount(v), 1);
        BKRelease(v);
    }
    BKRelease(frozen);
    BKRelease(data);
}

}  // namespace
