// The bundle's attributed string and its run store: the run layouts each change leaves, copy on write
// between strings that share runs, and the two types as counted Bedrock objects.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkruntime.h"
#include "host/memory/memory.h"
#include "media/captions/attributed_string.h"
#include "tests/support/caption_movies.h"

namespace {

// The caller owns the string returned and must release it; every test below pairs this call with a
// BKRelease.
BKStringRef Str(const char* s) {
    return BKStringCreateWithCString(kBKAllocatorDefault, s, kBKStringEncodingUTF8);
}

// A dictionary {key: integer value}.
BKMutableDictionaryRef Attrs(const char* key, SInt32 value) {
    // Key and number are released as soon as they are set, so the dictionary has to hold
    // references of its own. The dictionary itself goes to the caller, who releases it.
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef k = Str(key);
    BKNumberRef n = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &value);
    BKDictionarySetValue(d, k, n);
    BKRelease(k);
    BKRelease(n);
    return d;
}

SInt32 Value(BKDictionaryRef d, const char* key) {
    BKStringRef k = Str(key);
    // A missing key leaves -1 in place, so "absent" and a stored -1 read the same; the tests store
    // only values above zero.
    SInt32 v = -1;
    if (BKTypeRef n = BKDictionaryGetValue(d, k)) BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &v);
    BKRelease(k);
    return v;
}

// The runs as (length, value of "a" or -1).
std::vector<std::pair<BKIndex, SInt32>> Runs(VYBKAttributedStringRef s) {
    std::vector<std::pair<BKIndex, SInt32>> out;
    // The store is read run by run with no joining here, so two neighbouring runs with equal
    // values show up as two entries. Only the key "a" is looked at: a run that holds other keys
    // alone also reads -1.
    VYBKRunArrayRef runs = VYBKAttributedStringGetRunArray(s);
    for (BKIndex i = 0; i < VYBKRunArrayGetRunCount(runs); ++i) {
        BKIndex length = 0;
        BKTypeRef v = VYBKRunArrayGetValueAtRunArrayIndex(runs, i, &length);
        out.emplace_back(length, Value(static_cast<BKDictionaryRef>(v), "a"));
    }
    return out;
}

// Builds the string by inserting the text into an empty one, which leaves a single run without
// "a": Make("abcdef") reads as {6, -1}. The 0 sets no maximum length, where a positive number
// would. The caller releases the result.
VYBKMutableAttributedStringRef Make(const char* text) {
    VYBKMutableAttributedStringRef s = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef t = Str(text);
    VYBKAttributedStringReplaceString(s, BKRangeMake(0, 0), t);
    BKRelease(t);
    return s;
}

// With `clear` true the new dictionary replaces what the range had; with false its keys are merged
// into the attributes already there. The result of the call is not looked at, so a refused range
// shows only in the runs afterwards.
void Set(VYBKMutableAttributedStringRef s, BKIndex at, BKIndex length, SInt32 a, bool clear) {
    BKMutableDictionaryRef d = Attrs("a", a);
    VYBKAttributedStringSetAttributes(s, BKRangeMake(at, length), d, clear);
    BKRelease(d);
}

using RunList = std::vector<std::pair<BKIndex, SInt32>>;

// Each case changes a fresh "abcdef" and states the runs and text it must leave. The changes are
// lambdas without captures, which is what lets them convert to the plain function pointer in Case.
TEST(AttributedString, RunsAfterEachKindOfChange) {
    struct Case {
        const char* name;
        void (*change)(VYBKMutableAttributedStringRef);
        RunList runs;
        const char* text;
    };
    const Case cases[] = {
        {"two characters appended extend the last run",
         [](VYBKMutableAttributedStringRef s) {
             Set(s, 0, 3, 1, true);
             Set(s, 3, 3, 2, true);
             BKStringRef t = Str("xy");
             // Position 6 is the end of the text, so there is no character to take attributes from
             // but the one before: "xy" joins the run of 2, which grows from 3 to 5.
             VYBKAttributedStringReplaceString(s, BKRangeMake(6, 0), t);
             BKRelease(t);
         },
         {{3, 1}, {5, 2}}, "abcdefxy"},
        {"an insertion at 0 takes the first character's attributes",
         [](VYBKMutableAttributedStringRef s) {
             Set(s, 0, 3, 1, true);
             Set(s, 3, 3, 2, true);
             BKStringRef t = Str("_");
             // Nothing comes before position 0, so the character at 0 serves instead and the first
             // run grows from 3 to 4.
             VYBKAttributedStringReplaceString(s, BKRangeMake(0, 0), t);
             BKRelease(t);
         },
         {{4, 1}, {3, 2}}, "_abcdef"},
        {"an insertion at a run's start takes the previous character's",
         [](VYBKMutableAttributedStringRef s) {
             Set(s, 0, 3, 1, true);
             Set(s, 3, 3, 2, true);
             BKStringRef t = Str("__");
             // Position 3 lies between the runs. Character 2 decides, not character 3, so the run
             // of 1 grows to 5 and the run of 2 keeps its 3.
             VYBKAttributedStringReplaceString(s, BKRangeMake(3, 0), t);
             BKRelease(t);
         },
         {{5, 1}, {3, 2}}, "abc__def"},
        {"a replacement takes its range's first character's",
         [](VYBKMutableAttributedStringRef s) {
             Set(s, 0, 3, 1, true);
             Set(s, 3, 3, 2, true);
             BKStringRef t = Str("XYZW");
             // The range covers "c" from the first run and "d" from the second. All four new
             // characters take the 1 of "c": 2 kept + 4 new = 6, and "ef" stays as the run of 2.
             VYBKAttributedStringReplaceString(s, BKRangeMake(2, 2), t);
             BKRelease(t);
         },
         {{6, 1}, {2, 2}}, "abXYZWef"},
        {"attributes on the middle of a run split it in three",
         [](VYBKMutableAttributedStringRef s) { Set(s, 2, 2, 7, true); }, {{2, -1}, {2, 7}, {2, -1}}, "abcdef"},
        {"merged attributes over a part of a run split it too",
         [](VYBKMutableAttributedStringRef s) { Set(s, 1, 3, 7, false); }, {{1, -1}, {3, 7}, {2, -1}}, "abcdef"},
        {"equal attributes set side by side become one run",
         [](VYBKMutableAttributedStringRef s) {
             // The two calls build separate dictionaries, so the runs can become one only if
             // values are compared by content and not by pointer.
             Set(s, 0, 2, 5, true);
             Set(s, 2, 2, 5, true);
         },
         {{4, 5}, {2, -1}}, "abcdef"},
        {"deleting a run's characters joins equal neighbours",
         [](VYBKMutableAttributedStringRef s) {
             // This first splits the text into {2, -1}, {2, 5}, {2, -1}. Deleting the middle run
             // brings the outer two together, and they must come out as one run of 4.
             Set(s, 2, 2, 5, true);
             BKStringRef t = Str("");
             VYBKAttributedStringReplaceString(s, BKRangeMake(2, 2), t);
             BKRelease(t);
         },
         {{4, -1}}, "abef"},
        {"replacing the whole text with nothing leaves no runs",
         [](VYBKMutableAttributedStringRef s) {
             // Splitting the text into three runs first makes the deletion span several runs, not
             // just one.
             Set(s, 2, 2, 5, true);
             BKStringRef t = Str("");
             VYBKAttributedStringReplaceString(s, BKRangeMake(0, 6), t);
             BKRelease(t);
         },
         {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYBKMutableAttributedStringRef s = Make("abcdef");
        c.change(s);
        EXPECT_EQ(Runs(s), c.runs);
        EXPECT_EQ(Utf8(VYBKAttributedStringGetString(s)), c.text);
        // The run lengths must add up to the text's length after any change, including the case
        // that ends with both at 0.
        EXPECT_EQ(VYBKRunArrayGetCount(VYBKAttributedStringGetRunArray(s)), VYBKAttributedStringGetLength(s));
        BKRelease(s);
    }
}

TEST(AttributedString, LongestEffectiveRangeJoinsEqualRunsWithinTheLimit) {
    VYBKMutableAttributedStringRef s = Make("abcdefghij");
    Set(s, 2, 3, 4, true);
    // Merging keys into an equal dictionary leaves two runs with equal values side by side.
    Set(s, 5, 3, 9, true);
    // The runs are now {2, -1}, {3, 4}, {3, 4}, {2, -1}.
    Set(s, 5, 3, 4, false);
    BKRange effective, longest;
    // The effective range is the stored run around index 6, 5 to 7, although the run before it has
    // an equal value.
    BKDictionaryRef a = VYBKAttributedStringGetAttributes(s, 6, &effective);
    EXPECT_EQ(Value(a, "a"), 4);
    EXPECT_EQ(effective.location, 5);
    EXPECT_EQ(effective.length, 3);
    // The longest range does join equal neighbours: 2 to 4 and 5 to 7 give location 2, length 6.
    VYBKAttributedStringGetAttributesAndLongestEffectiveRange(s, 6, BKRangeMake(0, 10), &longest);
    EXPECT_EQ(longest.location, 2);
    EXPECT_EQ(longest.length, 6);
    // The limit covers 3 to 6 and cuts the joined range 2 to 7 at both ends, hence location 3,
    // length 4.
    VYBKAttributedStringGetAttributesAndLongestEffectiveRange(s, 6, BKRangeMake(3, 4), &longest);
    EXPECT_EQ(longest.location, 3);
    EXPECT_EQ(longest.length, 4);
    // Outside the string or the limit: nothing.
    EXPECT_EQ(VYBKAttributedStringGetAttributes(s, 10, &effective), nullptr);
    EXPECT_EQ(VYBKAttributedStringGetAttributesAndLongestEffectiveRange(s, 1, BKRangeMake(3, 4), &longest), nullptr);
    BKRelease(s);
}

TEST(AttributedString, BadRangesChangeNothing) {
    VYBKMutableAttributedStringRef s = Make("abc");
    BKStringRef t = Str("x");
    // The range would end at 4, past the 3 characters there are.
    EXPECT_FALSE(VYBKAttributedStringReplaceString(s, BKRangeMake(2, 2), t));
    EXPECT_FALSE(VYBKAttributedStringReplaceString(s, BKRangeMake(-1, 0), t));
    // 1 + 5 passes the end as well. The range is refused whole and not clipped to the two
    // characters it does cover, or the runs would read {1, -1}, {2, 3}.
    Set(s, 1, 5, 3, true);
    EXPECT_EQ(Runs(s), (RunList{{3, -1}}));
    EXPECT_EQ(Utf8(VYBKAttributedStringGetString(s)), "abc");
    BKRelease(t);
    BKRelease(s);
    // A maximum length refuses a replacement that passes it, runs and text alike.
    VYBKMutableAttributedStringRef limited = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 4);
    BKStringRef five = Str("abcde");
    EXPECT_FALSE(VYBKAttributedStringReplaceString(limited, BKRangeMake(0, 0), five));
    EXPECT_EQ(VYBKRunArrayGetCount(VYBKAttributedStringGetRunArray(limited)), 0);
    BKRelease(five);
    BKRelease(limited);
}

TEST(AttributedString, MergedAttributesChangeAnUnsharedDictionaryInPlaceAndCopyASharedOne) {
    VYBKMutableAttributedStringRef s = Make("abcdef");
    Set(s, 0, 6, 1, true);
    // This pointer is borrowed: no reference is taken, so the string's run store stays the
    // dictionary's holder, and the merge below may change it in place.
    BKDictionaryRef before = VYBKAttributedStringGetAttributes(s, 0, nullptr);
    BKMutableDictionaryRef b = Attrs("b", 2);
    VYBKAttributedStringSetAttributes(s, BKRangeMake(0, 6), b, false);
    EXPECT_EQ(VYBKAttributedStringGetAttributes(s, 0, nullptr), before);  // changed in place
    EXPECT_EQ(Value(before, "b"), 2);
    EXPECT_EQ(Value(before, "a"), 1);

    // A dictionary the caller holds is not changed behind its back.
    BKRetain(before);
    // The extra reference is what makes the dictionary count as shared for the next merge.
    BKMutableDictionaryRef c = Attrs("c", 3);
    VYBKAttributedStringSetAttributes(s, BKRangeMake(0, 6), c, false);
    // The pointers can be compared because `before` is still retained: its address cannot have
    // been given to the new dictionary.
    EXPECT_NE(VYBKAttributedStringGetAttributes(s, 0, nullptr), before);
    EXPECT_EQ(Value(before, "c"), -1);
    EXPECT_EQ(Value(VYBKAttributedStringGetAttributes(s, 0, nullptr), "c"), 3);
    BKRelease(before);
    BKRelease(b);
    BKRelease(c);
    BKRelease(s);
}

TEST(AttributedString, CopiesShareRunsUntilOneChanges) {
    VYBKMutableAttributedStringRef s = Make("abcdef");
    Set(s, 0, 3, 1, true);
    VYBKMutableAttributedStringRef copy = VYBKAttributedStringCreateMutableCopy(kBKAllocatorDefault, 0, s);
    ASSERT_NE(copy, nullptr);
    // Equal pointers, not just equal contents, show that the copy took no dictionaries of its own
    // yet.
    EXPECT_EQ(VYBKAttributedStringGetAttributes(copy, 0, nullptr), VYBKAttributedStringGetAttributes(s, 0, nullptr));
    // Merging into the copy must not reach the original's dictionary, shared through the store.
    Set(copy, 0, 6, 8, false);
    // The merge covers both runs, {3, 1} and {3, -1}; with 8 in each they are equal and come out
    // as one run of 6.
    EXPECT_EQ(Runs(copy), (RunList{{6, 8}}));
    EXPECT_EQ(Runs(s), (RunList{{3, 1}, {3, -1}}));
    // The original goes first, so the check after it reads runs that the copy alone must keep
    // alive.
    BKRelease(s);
    EXPECT_EQ(Runs(copy), (RunList{{6, 8}}));
    BKRelease(copy);
}

TEST(AttributedString, CapacityFollowsTheRunsNeeded) {
    VYBKMutableRunArrayRef runs = VYBKRunArrayCreate(kBKAllocatorDefault);
    EXPECT_EQ(VYBKRunArrayGetCapacity(runs), 2);
    std::vector<BKNumberRef> values;
    for (SInt32 i = 0; i < 10; ++i) values.push_back(BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &i));
    VYBKRunArrayInsert(runs, 0, 1, values[0]);
    EXPECT_EQ(VYBKRunArrayGetCapacity(runs), 4);  // the first run
    // Each value differs from its neighbour's, so no runs join and ten insertions give ten runs of
    // length 1.
    for (SInt32 i = 1; i < 10; ++i) VYBKRunArrayInsert(runs, i, 1, values[static_cast<size_t>(i)]);
    EXPECT_EQ(VYBKRunArrayGetRunCount(runs), 10);
    // The division is a whole-number one: 13 / 3 = 4 gives room for 16 runs. For two runs, 5 / 3 =
    // 1 gives 4, so deleting shrinks the store too.
    EXPECT_EQ(VYBKRunArrayGetCapacity(runs), 4 * ((10 + 3) / 3));
    // Indices 1 to 8 go, leaving the first and last values as two runs of length 1.
    VYBKRunArrayDelete(runs, BKRangeMake(1, 8));
    EXPECT_EQ(VYBKRunArrayGetRunCount(runs), 2);
    EXPECT_EQ(VYBKRunArrayGetCapacity(runs), 4 * ((2 + 3) / 3));
    // Lookups walk both ways from the cached run.
    VYBKRunArrayInsert(runs, 1, 4, values[5]);
    // The order jumps from the last run to the first, then to the middle, the last and the middle
    // again, so that a lookup starts from a cached run on either side of its target.
    for (BKIndex i : {5, 0, 2, 5, 1}) {
        BKRange r;
        BKIndex run;
        BKTypeRef v = VYBKRunArrayGetValueAtIndex(runs, i, &r, &run);
        // The runs are now 1, 4 and 1 long: index 0 holds values[0], 1 to 4 hold values[5], and 5
        // holds values[9].
        const BKTypeRef want = i == 0 ? values[0] : i <= 4 ? values[5] : values[9];
        EXPECT_EQ(v, want) << i;
    }
    // Run indices go from 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(VYBKRunArrayGetValueAtRunArrayIndex(runs, 3, nullptr), nullptr);
    BKStringRef d = BKCopyDescription(runs);
    EXPECT_NE(Utf8(d).find("used = 3, total length = 6"), std::string::npos) << Utf8(d);
    BKRelease(d);
    BKRelease(runs);
    for (BKNumberRef n : values) {
        EXPECT_EQ(BKGetRetainCount(n), 1);  // the runs released every value they held
        BKRelease(n);
    }
}

TEST(AttributedString, TypesAreCountedBedrockObjects) {
    // Taken before anything is created and compared once all is released, so a reference left
    // behind by the strings or their run stores shows as a difference.
    const size_t livePtrs = LivePtrCount();
    VYBKMutableAttributedStringRef s = Make("abc");
    VYBKMutableAttributedStringRef t = Make("abc");
    EXPECT_EQ(BKGetTypeID(s), VYBKAttributedStringGetTypeID());
    EXPECT_EQ(BKGetTypeID(VYBKAttributedStringGetRunArray(s)), VYBKRunArrayGetTypeID());
    EXPECT_NE(VYBKAttributedStringGetTypeID(), VYBKRunArrayGetTypeID());
    ASSERT_NE(BKRuntimeGetClass(VYBKRunArrayGetTypeID()), nullptr);
    EXPECT_STREQ(BKRuntimeGetClass(VYBKRunArrayGetTypeID())->className, "VYBKRunArray");
    EXPECT_STREQ(BKRuntimeGetClass(VYBKAttributedStringGetTypeID())->className, "VYBKAttributedString");
    EXPECT_EQ(BKRetain(s), s);
    EXPECT_EQ(BKGetRetainCount(s), 2);
    BKRelease(s);
    EXPECT_EQ(BKGetRetainCount(s), 1);
    EXPECT_TRUE(BKEqual(s, s));
    // Same text and same attributes, yet two separate strings do not compare equal.
    EXPECT_FALSE(BKEqual(s, t));
    // Run arrays never compare equal; their hash is their length.
    EXPECT_FALSE(BKEqual(VYBKAttributedStringGetRunArray(s), VYBKAttributedStringGetRunArray(t)));
    EXPECT_EQ(BKHash(VYBKAttributedStringGetRunArray(s)), 3u);
    // A string is not a run array, nor the other way round.
    EXPECT_EQ(VYBKAttributedStringGetLength(reinterpret_cast<VYBKAttributedStringRef>(VYBKAttributedStringGetRunArray(s))), 0);
    BKStringRef plain = Str("x");
    // The string has one character, so a count of 0 shows that the object's type is checked, not
    // its length read.
    EXPECT_EQ(VYBKRunArrayGetCount(reinterpret_cast<VYBKRunArrayRef>(plain)), 0);
    EXPECT_EQ(BKRuntimeGetInstanceStorage(plain), nullptr);
    BKRelease(plain);
    BKRelease(s);
    BKRelease(t);
    EXPECT_EQ(LivePtrCount(), livePtrs);
}

TEST(BedrockRuntime, RegisteredClassesFinaliseCompareAndHash) {
    // Lambdas without captures can still reach a static local, which is how the finaliser counts
    // its calls.
    static int finalised = 0;
    static const BKRuntimeClass cls{
        "CountedPair",
        [](BKTypeRef o) { ++finalised, (void)o; },
        [](BKTypeRef a, BKTypeRef b) -> Boolean {
            return *static_cast<int*>(BKRuntimeGetInstanceStorage(a)) == *static_cast<int*>(BKRuntimeGetInstanceStorage(b));
        },
        [](BKTypeRef o) -> BKHashCode { return static_cast<BKHashCode>(*static_cast<int*>(BKRuntimeGetInstanceStorage(o))); },
        nullptr};
    const BKTypeID id = BKRuntimeRegisterClass(&cls);
    ASSERT_NE(id, kBKNotATypeID);
    EXPECT_EQ(BKRuntimeRegisterClass(nullptr), kBKNotATypeID);
    // No class is registered under this identifier, so no instance is made.
    EXPECT_EQ(BKRuntimeCreateInstance(kBKAllocatorDefault, id + 1000, 4), nullptr);
    BKTypeRef a = BKRuntimeCreateInstance(kBKAllocatorDefault, id, sizeof(int));
    BKTypeRef b = BKRuntimeCreateInstance(kBKAllocatorDefault, id, sizeof(int));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*static_cast<int*>(BKRuntimeGetInstanceStorage(a)), 0);  // zeroed
    *static_cast<int*>(BKRuntimeGetInstanceStorage(a)) = 7;
    // Here a holds 7 and b still the 0 it was created with; the class's own comparison tells them
    // apart by the stored number.
    EXPECT_FALSE(BKEqual(a, b));
    *static_cast<int*>(BKRuntimeGetInstanceStorage(b)) = 7;
    EXPECT_TRUE(BKEqual(a, b));
    EXPECT_EQ(BKHash(a), 7u);
    EXPECT_EQ(BKGetTypeID(a), id);
    BKStringRef d = BKCopyDescription(a);
    EXPECT_NE(Utf8(d).find("CountedPair"), std::string::npos);
    BKRelease(d);
    // A retain and a release that cancel out must not run the finaliser; only the release of the
    // last reference does, once for each of the two objects.
    BKRetain(a);
    BKRelease(a);
    EXPECT_EQ(finalised, 0);
    BKRelease(a);
    BKRelease(b);
    EXPECT_EQ(finalised, 2);
}

}  // namespace
