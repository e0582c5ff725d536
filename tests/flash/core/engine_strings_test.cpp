// Engine strings, the hash tables and the URL builder: the documented cases, the allocation
// failures made by the engine's allocation hook, and the builder's growth.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/core/hash_tables.h"
#include "flash/core/url_builder.h"

namespace {

using namespace flash;

// Turns the failure hook off again whatever the test did.
struct NoFailures {
    ~NoFailures() { EngineFailAllocation(0); }
};

// The text is copied before the engine string is freed, so a check can use the result without
// upsetting the live-string count. A null comes back as "(null)", which makes a failed allocation
// show up in the message.
std::string Take(char* s) {
    std::string t = s ? s : "(null)";
    FreeStr(s);
    return t;
}

TEST(FlashStrings, StripPrefixStrEqualToInt) {
    char quit[] = "FSCommand:quit";
    EXPECT_STREQ(StripPrefix(quit, "fscommand:"), "quit");
    // The result points into the caller's own text, 10 characters on, and is not a new string to
    // free.
    EXPECT_EQ(StripPrefix(quit, "fscommand:"), quit + 10);
    char same[] = "FSCommand:";
    // A text that is nothing but the prefix gives a pointer to its terminator. Null is kept for
    // "no match", so callers can tell the two apart.
    ASSERT_NE(StripPrefix(same, "fscommand:"), nullptr);
    EXPECT_EQ(*StripPrefix(same, "fscommand:"), '\0');
    EXPECT_EQ(StripPrefix("FSC", "FSCommand:"), nullptr);
    EXPECT_EQ(StripPrefix(nullptr, "a"), nullptr);
    EXPECT_EQ(StripPrefix("a", nullptr), nullptr);
    EXPECT_EQ(StripPrefix("[x", "{x"), nullptr);  // only letters fold: '[' is not '{'

    struct Eq {
        const char* a;
        const char* b;
        bool equal;
    };
    // Null equals nothing, not even another null. The pairs \xE9 and \xC9, and @ and `, differ by
    // the same 0x20 bit as upper and lower case letters but must not fold.
    for (const Eq& c : {Eq{"_level0", "_LEVEL0", true}, Eq{"a", "ab", false}, Eq{"ab", "a", false},
                        Eq{"", "", true}, Eq{nullptr, "a", false}, Eq{"a", nullptr, false},
                        Eq{nullptr, nullptr, false}, Eq{"\xE9", "\xC9", false}, Eq{"@", "`", false}})
        EXPECT_EQ(StrEqual(c.a, c.b), c.equal) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");

    struct Int {
        const char* text;
        int value;
    };
    // An optional minus and then digits are read up to the first other character; a leading space
    // or plus gives 0. Too large a number wraps at 32 bits: 4294967297 is 2^32 + 1 and gives 1,
    // and 2147483648 gives INT_MIN.
    for (const Int& c : {Int{"-12x", -12}, Int{" 5", 0}, Int{"+5", 0}, Int{"", 0}, Int{"-", 0},
                         Int{"2147483647", INT_MAX}, Int{"2147483648", INT_MIN}, Int{"4294967297", 1},
                         Int{"-2147483648", INT_MIN}, Int{"007", 7}, Int{"--1", 0}})
        EXPECT_EQ(ToInt(c.text), c.value) << c.text;
    EXPECT_EQ(ToInt(nullptr), 0);

    int e = 0;
    // 48 is 0.75 * 2^6: the fraction is returned and the exponent goes through the pointer.
    EXPECT_EQ(ExtractFraction(48.0, &e), 0.75);
    EXPECT_EQ(e, 6);
}

TEST(FlashStrings, CreateConcatAndFailures) {
    NoFailures guard;
    // Later counts are compared with this starting value, so strings that were already live don't
    // matter.
    const int64_t live = EngineLiveStrings();
    EXPECT_EQ(Take(CreateStr("abc")), "abc");
    EXPECT_EQ(Take(CreateStr("abcdef", 3)), "abc");
    EXPECT_EQ(Take(CreateStr("a\0b", 3)).size(), 1u);  // the bytes copied, the text ends at the NUL
    EXPECT_EQ(CreateStr(nullptr), nullptr);
    EXPECT_EQ(CreateStr(nullptr, 2), nullptr);
    EXPECT_EQ(CreateStr("abc", -1), nullptr);
    // Joining two empty strings still allocates, since a null result has to mean a null argument
    // or a failed allocation.
    char* empty = ConcatStr("", "");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    FreeStr(empty);
    EXPECT_EQ(Take(ConcatStr("ab", "cd")), "abcd");
    EXPECT_EQ(ConcatStr(nullptr, "a"), nullptr);
    EXPECT_EQ(ConcatStr("a", nullptr), nullptr);
    FreeStr(nullptr);
    EXPECT_EQ(EngineLiveStrings(), live);

    // The hook fails the chosen allocation and only that one (or every one after it).
    EngineFailAllocation(2);
    // The hook counts allocations from the moment it is set: x is the first and succeeds, y is the
    // second and fails.
    char* first = CreateStr("x");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CreateStr("y"), nullptr);
    EXPECT_EQ(Take(ConcatStr("a", "b")), "ab") << "only the chosen allocation fails";
    FreeStr(first);
    // With true, every allocation from the chosen one on fails, until the hook is set to 0.
    EngineFailAllocation(1, true);
    EXPECT_EQ(CreateStr("z"), nullptr);
    EXPECT_EQ(ConcatStr("a", "b"), nullptr);
    EngineFailAllocation(0);
    EXPECT_EQ(Take(CreateStr("ok")), "ok");
    EXPECT_EQ(EngineLiveStrings(), live);
}

TEST(FlashStrings, ConcatAfterOneFailureWorks) {
    NoFailures guard;
    EngineFailAllocation(1);
    EXPECT_EQ(ConcatStr("a", "b"), nullptr);
    EXPECT_EQ(Take(ConcatStr("a", "b")), "ab");
}

// ---- Hash tables ----

// A base table that records what it destroys.
struct RecordingTable : FlashHashTable {
    explicit RecordingTable(int n) : FlashHashTable(n) {}
    // Clear has to run here, not in the base destructor: by then the destroyed list is gone and a
    // virtual call no longer reaches this class's DestroyItem.
    ~RecordingTable() override { Clear(); }
    void DestroyItem(void* key, void* value) override { destroyed.push_back({key, value}); }
    std::vector<std::pair<void*, void*>> destroyed;
};

// Makes a key or value from a plain number. The base table compares and stores such pointers
// without following them.
void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

TEST(FlashHashTable, ExpandsAtHalfAndKeepsEveryEntry) {
    FlashHashTable t(15);
    ASSERT_EQ(t.bucketCount, 15);
    for (uintptr_t k = 1; k <= 6; ++k)
        ASSERT_EQ(t.InsertItem(Word(k * 1000), Word(k)), 1);
    // The table doubles once the count reaches half the chains, rounded down: 15 / 2 is 7, so six
    // entries leave it alone. With 30 chains the limit is 15, so 14 entries still fit.
    EXPECT_EQ(t.bucketCount, 15);
    t.InsertItem(Word(7000), Word(7));
    EXPECT_EQ(t.bucketCount, 30) << "the 7th entry of 15 chains expands";
    for (uintptr_t k = 8; k <= 14; ++k)
        t.InsertItem(Word(k * 1000), Word(k));
    EXPECT_EQ(t.bucketCount, 30);
    t.InsertItem(Word(15000), Word(15));
    EXPECT_EQ(t.bucketCount, 60) << "and the 15th expands again";
    EXPECT_EQ(t.count, 15);
    // An entry's chain depends on the number of chains, so each doubling must place the entries
    // anew. Looking up every key shows that none was left in its old place.
    for (uintptr_t k = 1; k <= 15; ++k) {
        void* v = nullptr;
        ASSERT_EQ(t.LookupItem(Word(k * 1000), &v), 1) << k;
        EXPECT_EQ(v, Word(k));
    }
    EXPECT_EQ(t.LookupItem(Word(16000), nullptr), 0);
    EXPECT_EQ(t.RemoveItem(Word(3000)), 1);
    EXPECT_EQ(t.RemoveItem(Word(3000)), 0);
    EXPECT_EQ(t.count, 14);
    EXPECT_EQ(t.LookupItem(Word(3000), nullptr), 0);
}

TEST(FlashHashTable, ReplaceRemoveClearDestroyTheirItems) {
    RecordingTable t(8);
    t.InsertItem(Word(1), Word(10));
    t.InsertItem(Word(9), Word(90));  // same chain as 1 (9 mod 8)
    t.InsertItem(Word(1), Word(11));  // replaced in place
    // Replacing hands the old pair to DestroyItem once and leaves the count as it was.
    ASSERT_EQ(t.destroyed.size(), 1u);
    EXPECT_EQ(t.destroyed[0], std::make_pair(Word(1), Word(10)));
    EXPECT_EQ(t.count, 2);
    void* v = nullptr;
    ASSERT_EQ(t.LookupItem(Word(1), &v), 1);
    EXPECT_EQ(v, Word(11));
    // ForEach: chains in order, each from its head (9 was put in front of 1).
    std::vector<uintptr_t> seen;
    // The callback is a plain function pointer and can't capture anything, so the vector's address
    // travels as the data word.
    t.ForEach([](void* value, uintptr_t data) {
        reinterpret_cast<std::vector<uintptr_t>*>(data)->push_back(reinterpret_cast<uintptr_t>(value));
    }, reinterpret_cast<uintptr_t>(&seen));
    EXPECT_EQ(seen, (std::vector<uintptr_t>{90, 11}));
    EXPECT_EQ(t.RemoveItem(Word(9)), 1);
    EXPECT_EQ(t.destroyed.back(), std::make_pair(Word(9), Word(90)));
    t.Clear();
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.destroyed.back(), std::make_pair(Word(1), Word(11)));
    EXPECT_EQ(t.LookupItem(Word(1), nullptr), 0);

    FlashHashTable empty(4);
    int calls = 0;
    empty.ForEach([](void*, uintptr_t data) { ++*reinterpret_cast<int*>(data); },
                  reinterpret_cast<uintptr_t>(&calls));
    EXPECT_EQ(calls, 0);
}

TEST(FlashHashTable, FailedAllocationsKeepTheTable) {
    NoFailures guard;
    // This failure strikes the chain array in the constructor. The table is left with no chains,
    // and each call must check for that before taking a key modulo the chain count, which would
    // divide by zero.
    EngineFailAllocation(1);
    FlashHashTable none(8);
    EXPECT_EQ(none.bucketCount, 0);
    EXPECT_EQ(none.InsertItem(Word(1), Word(2)), 0);
    EXPECT_EQ(none.LookupItem(Word(1), nullptr), 0);
    EXPECT_EQ(none.RemoveItem(Word(1)), 0);
    EXPECT_EQ(none.count, 0);
    none.Clear();

    // The 2nd insert reaches half of 4 chains; its Expand fails and the table stays whole.
    FlashHashTable t(4);
    t.InsertItem(Word(1), Word(1));
    EngineFailAllocation(2);  // the entry succeeds, the doubled chain array fails
    // The insert reports success because its entry is linked; failing to double only leaves the
    // chains fuller.
    EXPECT_EQ(t.InsertItem(Word(2), Word(2)), 1);
    EXPECT_EQ(t.bucketCount, 4);
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.LookupItem(Word(1), nullptr), 1);
    EXPECT_EQ(t.LookupItem(Word(2), nullptr), 1);
    EngineFailAllocation(1);  // no entry: nothing stored
    EXPECT_EQ(t.InsertItem(Word(3), Word(3)), 0);
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.InsertItem(Word(3), Word(3)), 1);
    // The count is now 3, past half of 4, so the doubling that failed earlier is tried again by
    // this insert and succeeds.
    EXPECT_EQ(t.bucketCount, 8);
}

// A table over the caller's chains and entries (as a script object keeps its slots): linking
// allocates nothing until the table doubles, and neither the first chains nor any entry is ever
// freed by the table (ASan reports a free of these stack records).
TEST(FlashHashTable, CallersChainsAndEntriesAreNeverFreed) {
    NoFailures guard;
    // The chain heads are left uninitialised, so the table's constructor has to empty them before
    // anything is linked or looked up.
    FlashHashTable::Entry* chains[4];
    FlashHashTable::Entry entries[6];
    {
        FlashHashTable::Entry** const first = chains;
        FlashHashTable t(4, chains, false);
        ASSERT_EQ(t.bucketCount, 4);
        // Read after the constructor, so that the check below covers the link alone. One entry in
        // 4 chains is still below half.
        const uint64_t before = EngineAllocationCount();
        ASSERT_EQ(t.LinkEntry(&entries[0], Word(1), t.HashKey(Word(1)), Word(10)), 1);
        EXPECT_EQ(EngineAllocationCount(), before) << "a linked entry is the caller's";
        EXPECT_EQ(t.buckets, first);
        // The second entry takes 4 chains to 8 and the fourth takes 8 to 16. Six entries are below
        // half of 16, so it stops there.
        for (uintptr_t k = 2; k <= 6; ++k) ASSERT_EQ(t.LinkEntry(&entries[k - 1], Word(k), t.HashKey(Word(k)), Word(k * 10)), 1);
        EXPECT_EQ(t.count, 6);
        EXPECT_EQ(t.bucketCount, 16) << "doubled twice, the first chains left to the caller";
        for (uintptr_t k = 1; k <= 6; ++k) {
            void* v = nullptr;
            ASSERT_EQ(t.LookupItem(Word(k), &v), 1) << k;
            EXPECT_EQ(v, Word(k * 10));
        }
        // With false given to the constructor the table makes no entries itself. A new key
        // therefore can't be inserted, while an existing key already has an entry whose value can
        // change.
        EXPECT_EQ(t.InsertItem(Word(7), Word(70)), 0) << "no entry of its own for a new key";
        EXPECT_EQ(t.InsertItem(Word(2), Word(21)), 1) << "an existing key's value is replaced";
        void* v = nullptr;
        ASSERT_EQ(t.LookupItem(Word(2), &v), 1);
        EXPECT_EQ(v, Word(21));
        EXPECT_EQ(t.RemoveItem(Word(3)), 1);
        EXPECT_EQ(t.LookupItem(Word(3), nullptr), 0);
        EXPECT_EQ(t.count, 5);
        t.Clear();
        EXPECT_EQ(t.count, 0);
        EXPECT_EQ(t.LookupItem(Word(1), nullptr), 0);
        // After Clear the caller may link the same record again. It is still linked when the table
        // goes out of scope, so the destructor also has to leave it alone.
        ASSERT_EQ(t.LinkEntry(&entries[0], Word(1), t.HashKey(Word(1)), Word(10)), 1);  // again after Clear
    }
    // Never doubled: the destructor leaves the caller's chains alone.
    FlashHashTable small(4, chains, false);
    // One entry in 4 chains causes no doubling, so the table is destroyed while still using the
    // caller's array. That array and the entries are declared earlier and so outlive it.
    ASSERT_EQ(small.LinkEntry(&entries[0], Word(5), small.HashKey(Word(5)), Word(50)), 1);
    EXPECT_EQ(small.buckets, chains);
}

TEST(VarHashTable, NamesCaseAndOwnership) {
    // For each byte the hash turns left by 4 bits and is XORed with the upper-case letter: A is
    // 0x41, turned it is 0x410, and XOR with B, 0x42, gives 0x452.
    EXPECT_EQ(StrHashKey("ab"), 0x452u);
    EXPECT_EQ(StrHashKey(""), 0u);
    EXPECT_EQ(StrHashKey(nullptr), 0u);
    EXPECT_EQ(StrHashKey("abc"), StrHashKey("ABC"));
    // Nine letters: the first one has turned a full 32 bits and meets the last.
    EXPECT_EQ(StrHashKey("abcdefghI"), 0x6701238Cu);
    EXPECT_EQ(StrHashKey("\xE9"), 0xE9u);  // only a-z fold

    VarHashTable folded(16);
    char abc[] = "abc", ABC[] = "ABC";
    // The keys are local arrays, so this table must not own them. Names match without regard to
    // case, so the second insert replaces the value of the first.
    folded.InsertItem(abc, Word(1));
    folded.InsertItem(ABC, Word(2));
    EXPECT_EQ(folded.count, 1);
    void* v = nullptr;
    EXPECT_EQ(folded.LookupItem(const_cast<char*>("aBc"), &v), 1);
    EXPECT_EQ(v, Word(2));
    EXPECT_EQ(folded.LookupItem(nullptr, nullptr), 0) << "a null name hashes to 0 and equals nothing";
    // A null name can be stored and the insert reports success, but no lookup finds it, because
    // null doesn't equal null.
    EXPECT_EQ(folded.InsertItem(nullptr, Word(3)), 1);
    EXPECT_EQ(folded.LookupItem(nullptr, nullptr), 0);

    VarHashTable exact(16);
    // Set while the table is still empty, so both spellings go in under the exact comparison and
    // stay separate entries.
    exact.caseSensitive = 1;
    exact.InsertItem(abc, Word(1));
    exact.InsertItem(ABC, Word(2));
    EXPECT_EQ(exact.count, 2);
    EXPECT_EQ(exact.LookupItem(const_cast<char*>("aBc"), nullptr), 0);

    // An owning table frees the old key when a key is replaced, and the rest when it goes.
    const int64_t live = EngineLiveStrings();
    {
        VarHashTable owning(16);
        // An owning table frees its keys as engine strings, so each key given to it comes from
        // CreateStr and is no longer the caller's to free.
        owning.ownsKeys = 1;
        owning.InsertItem(CreateStr("Name"), Word(1));
        owning.InsertItem(CreateStr("other"), Word(2));
        EXPECT_EQ(EngineLiveStrings(), live + 2);
        // NAME matches the stored Name: one key comes in and one is freed, so the count stays at
        // two.
        owning.InsertItem(CreateStr("NAME"), Word(3));
        EXPECT_EQ(EngineLiveStrings(), live + 2) << "the replaced key was not freed";
        // The name passed in is only compared and may be a literal. What gets freed is the stored
        // key.
        EXPECT_EQ(owning.RemoveItem(const_cast<char*>("OTHER")), 1);
        EXPECT_EQ(EngineLiveStrings(), live + 1);
    }
    EXPECT_EQ(EngineLiveStrings(), live);
}

// ---- URL builder ----

std::string Encoded(const char* s, bool plus) {
    URLBuilder b;
    // The builder is local, so its text is copied into the returned std::string before the builder
    // and its buffer go.
    b.EncodeString(s, plus);
    return b.Text();
}

TEST(FlashURLBuilder, EncodeAndHex) {
    EXPECT_EQ(Encoded("a b&c", true), "a+b%26c");
    EXPECT_EQ(Encoded("a b&c", false), "a%20b%26c");
    EXPECT_EQ(Encoded("\xE9", false), "%E9");
    // Only ASCII letters and digits pass unchanged. Even - _ . ~ are escaped, with upper-case hex
    // digits.
    EXPECT_EQ(Encoded("Az09-_.~\x7F\x01", false), "Az09%2D%5F%2E%7E%7F%01");
    EXPECT_EQ(Encoded("", true), "");
    for (int v = 0; v < 32; ++v)
        EXPECT_EQ(HexChar(v), "0123456789ABCDEF"[v % 16]);
    // Only the low four bits count, so 16 gives 0 again, and -1, with all bits set, gives F.
    EXPECT_EQ(HexChar(-1), 'F');
    for (int c = 0; c < 256; ++c) {
        // Where char is signed, the bytes from 128 up turn negative here, and ParseHexChar must
        // answer -1 for them as well.
        const char ch = static_cast<char>(c);
        const int want = c >= '0' && c <= '9' ? c - '0'
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        EXPECT_EQ(ParseHexChar(ch), want) << c;
    }
}

TEST(FlashURLBuilder, AppendIntRadixes) {
    struct Case {
        int value, radix;
        const char* text;
    };
    // INT_MIN has no positive counterpart in an int, so its digits can't come from simply negating
    // it. A radix outside 2 to 36 appends nothing, even for the value 0. Digits above 9 are lower
    // case, unlike those of HexChar.
    for (const Case& c : {Case{0, 10, "0"}, Case{INT_MIN, 10, "-2147483648"},
                          Case{INT_MIN, 2, "-10000000000000000000000000000000"}, Case{INT_MAX, 16, "7fffffff"},
                          Case{-255, 16, "-ff"}, Case{35, 36, "z"}, Case{5, 1, ""}, Case{5, 37, ""},
                          Case{0, 0, ""}, Case{-1, 2, "-1"}, Case{123456, 10, "123456"}}) {
        URLBuilder b;
        b.AppendInt(c.value, c.radix);
        EXPECT_EQ(std::string(b.Text()), c.text) << c.value << " radix " << c.radix;
        EXPECT_EQ(b.length, static_cast<int>(std::strlen(c.text)));
    }
}

TEST(FlashURLBuilder, FailedGrowthDropsTheByteAndKeepsTheText) {
    NoFailures guard;
    URLBuilder b;
    // The first buffer is allocated by the first append, not by the constructor, so this failure
    // strikes AppendChar. Text must then give an empty string with no buffer behind it.
    EngineFailAllocation(1);
    b.AppendChar('x');
    EXPECT_EQ(b.length, 0);
    EXPECT_STREQ(b.Text(), "");
    b.AppendString("abc");
    EXPECT_STREQ(b.Text(), "abc");
    // Fill the first buffer exactly, then fail the growth: the byte that needs it is dropped.
    const std::string fill(static_cast<size_t>(b.capacity - 1 - b.length), 'f');
    // One byte of the capacity is kept for the terminator, so this leaves the buffer full and the
    // next byte has to grow it.
    b.AppendString(fill.c_str());
    const int cap = b.capacity;
    EngineFailAllocation(1);
    b.AppendChar('!');
    EXPECT_EQ(b.capacity, cap);
    EXPECT_EQ(std::string(b.Text()), "abc" + fill);
    EngineFailAllocation(1);
    // Bytes are appended one by one and each may try to grow the buffer: X meets the single
    // failure, then Y tries again and succeeds.
    b.AppendString("XYZ");  // X dropped with the failed growth, the rest kept
    EXPECT_EQ(std::string(b.Text()), "abc" + fill + "YZ");
    EXPECT_EQ(b.buffer[b.length], '\0');
    // The text passes to the caller, who frees it, and the builder starts again empty. The 5
    // counts abc and YZ, as both ! and X were dropped.
    char* taken = b.TakeText();
    EXPECT_EQ(std::strlen(taken), fill.size() + 5);
    FreeStr(taken);
    EXPECT_STREQ(b.Text(), "");
    // An empty builder also gives a string, not null, and the caller frees it in the same way.
    char* none = b.TakeText();
    EXPECT_STREQ(none, "");
    FreeStr(none);
}

TEST(FlashURLBuilder, LargeTextIsLinear) {
    // 100 MB in appends of 1,000 bytes: growth by doubling makes about 20 buffers (growth by 256
    // bytes at a time would make 400,000 and copy 20 TB).
    const uint64_t before = EngineAllocationCount();
    URLBuilder b;
    std::string chunk(1000, ' ');
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>('a' + i % 26);
    constexpr int kChunks = 100 * 1000;
    for (int i = 0; i < kChunks; ++i)
        b.AppendString(chunk.c_str());
    b.AppendChar('!');
    ASSERT_EQ(b.length, kChunks * 1000 + 1);
    EXPECT_LE(EngineAllocationCount() - before, 30u);
    EXPECT_EQ(b.buffer[b.length], '\0');
    EXPECT_EQ(b.buffer[b.length - 1], '!');
    // Offset 999000 is 999 whole chunks in, so one full chunk is compared there. It was written
    // early and has been through the later buffer growths.
    EXPECT_EQ(std::memcmp(b.buffer + 999000, chunk.data(), 1000), 0);
}

}  // namespace
