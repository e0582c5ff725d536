// Flat atom lists: finding, reading, resizing and inserting atoms of a handle or a block, with
// malformed sizes that end a walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/fonts.h"
#include "media/text/common/flat_atoms.h"

namespace {

// A four-char code from its text at run time.
OSType Code(const char* s) { return LoadBE32(s); }

using namespace textatoms;

// Atoms end to end: each (type, payload), or a raw size given to break the list.
struct A {
    const char* type;
    std::string data;
    SInt32 size = -1;  // -1: 8 + the payload's length
};

// Writes each atom as a big-endian 32-bit size, the type and the payload. A raw size changes the
// size field alone: {"ftab", "ab", 40} still gives 10 bytes, of which the header claims 40.
std::vector<UInt8> List(const std::vector<A>& atoms) {
    std::vector<UInt8> out;
    for (const A& a : atoms) {
        UInt8 h[8];
        // The test is >= 0 and not > 0, so that a raw size of 0 can be written; only a negative
        // value asks for the computed size.
        StoreBE32(h, static_cast<UInt32>(a.size >= 0 ? a.size : static_cast<SInt32>(8 + a.data.size())));
        StoreBE32(h + 4, Code(a.type));
        out.insert(out.end(), h, h + 8);
        out.insert(out.end(), a.data.begin(), a.data.end());
    }
    return out;
}

// Owns the handle for one scope. bytes() copies the content at its present size, so a resize made
// by the code under test shows in the next comparison.
struct Held {
    Handle h;
    explicit Held(const std::vector<UInt8>& bytes) : h(NewHandle(static_cast<Size>(bytes.size()))) {
        // An empty vector may give a null data pointer, which memcpy must not get.
        if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    }
    ~Held() { DisposeHandle(h); }
    std::vector<UInt8> bytes() const { return {*h, *h + GetHandleSize(h)}; }
};

TEST(FlatAtoms, FindWalksOnlyWholeAtomsOfTheRange) {
    struct Case {
        const char* what;
        std::vector<A> atoms;
        const char* type;
        SInt32 index;
        VYStatus status;
        Size offset;
    };
    // Payloads of 2 and 8 bytes make atoms of 10 and 16, so the second 'styl' starts at 26. The
    // index counts atoms of the wanted type, from 1. In the malformed rows the walk ends at the
    // bad size, and a good atom behind it is not reached.
    const Case cases[] = {
        {"second of two", {{"styl", "ab"}, {"hlit", "12345678"}, {"styl", "c"}}, "styl", 2, kErrNone, 26},
        {"second of one", {{"styl", "ab"}, {"hlit", "12345678"}}, "styl", 2, kErrAtomNotFound, 0},
        {"first atom of size 0", {{"styl", "", 0}, {"styl", "x"}}, "styl", 1, kErrAtomNotFound, 0},
        {"a size below the header", {{"hlit", "", 7}}, "hlit", 1, kErrAtomNotFound, 0},
        {"match claims more than the range", {{"ftab", "ab", 40}}, "ftab", 1, kErrAtomNotFound, 0},
        {"after one that passes the range", {{"dlay", "", 100}, {"ftab", "x"}}, "ftab", 1, kErrAtomNotFound, 0},
        {"index 0", {{"styl", "ab"}}, "styl", 0, kErrAtomNotFound, 0},
    };
    for (const Case& c : cases) {
        Held held(List(c.atoms));
        Size offset = -1;
        EXPECT_EQ(FindAtom(held.h, 0, GetHandleSize(held.h), Code(c.type), c.index, &offset), c.status) << c.what;
        if (c.status == kErrNone) {
            EXPECT_EQ(offset, c.offset) << c.what;
        }
        const std::vector<UInt8> bytes = held.bytes();
        // The block form gets a copy of the same bytes and must give the same status as the handle
        // form for each row.
        EXPECT_EQ(pFindAtom(bytes.data(), static_cast<Size>(bytes.size()), 0, static_cast<Size>(bytes.size()),
                            Code(c.type), c.index, &offset),
                  c.status)
            << c.what;
    }
    Held held(List({{"styl", "ab"}}));
    // The handle holds 10 bytes. A start of 4 together with the full size of 10 is a parameter
    // error and not a search without result.
    EXPECT_EQ(FindAtom(held.h, 4, GetHandleSize(held.h), FourCC("styl"), 1, nullptr), kErrParam);
    // An empty range: the handle form finds nothing, the block form too.
    EXPECT_EQ(FindAtom(held.h, 0, 0, FourCC("styl"), 1, nullptr), kErrAtomNotFound);
    const UInt8 block[8] = {};
    EXPECT_EQ(pFindAtom(block, 8, 8, 0, FourCC("styl"), 1, nullptr), kErrAtomNotFound);
}

TEST(FlatAtoms, DataReadsStayInsideTheHandle) {
    Held held(List({{"hclr", "abcdef"}}));
    char out[6] = {};
    ASSERT_EQ(GetAtomData(held.h, 0, 6, out), kErrNone);
    EXPECT_EQ(std::string(out, 6), "abcdef");
    EXPECT_EQ(GetAtomDataSize(held.h, 0), 6);
    // The payload has 6 bytes; a request for 7 is refused instead of being cut short.
    EXPECT_EQ(GetAtomData(held.h, 0, 7, out), kErrParam);
    Handle copy = nullptr;
    ASSERT_EQ(GetAtomDataAsHandle(held.h, 0, 3, &copy), kErrNone);
    EXPECT_EQ(std::string(*copy, 3), "abc");
    DisposeHandle(copy);
    EXPECT_EQ(GetAtomDataAsHandle(held.h, 0, 9, &copy), kErrParam);
    // copy held the value of the disposed handle before the failing call, so null here shows that
    // the call cleared it.
    EXPECT_EQ(copy, nullptr);
    const std::vector<UInt8> bytes = held.bytes();
    EXPECT_EQ(pGetAtomDataSize(bytes.data(), 10, 0), 0);  // the atom does not fit a 10-byte block
    EXPECT_EQ(pGetAtomData(bytes.data(), static_cast<Size>(bytes.size()), 0, 7, out), kErrParam);
}

TEST(FlatAtoms, SetDataMovesTheAtomsAfterIt) {
    Held held(List({{"tovr", "1234"}, {"tosd", "ab"}, {"totd", "xy"}}));
    // 'tovr' takes 8 + 4 bytes, so 'tosd' starts at 12. Its payload grows from 2 to 6 bytes, and
    // 'totd' has to move from 22 to 26.
    ASSERT_EQ(SetAtomData(held.h, 12, 6, "ABCDEF"), kErrNone);
    EXPECT_EQ(held.bytes(), List({{"tovr", "1234"}, {"tosd", "ABCDEF"}, {"totd", "xy"}}));
    // Shrinking from 6 bytes to 1 pulls 'totd' back to 12 + 8 + 1 = 21.
    ASSERT_EQ(SetAtomData(held.h, 12, 1, "Z"), kErrNone);
    EXPECT_EQ(held.bytes(), List({{"tovr", "1234"}, {"tosd", "Z"}, {"totd", "xy"}}));
    ASSERT_EQ(SetAtomData(held.h, 0, 4, "9876"), kErrNone);
    EXPECT_EQ(held.bytes(), List({{"tovr", "9876"}, {"tosd", "Z"}, {"totd", "xy"}}));
}

TEST(FlatAtoms, AddChildInsertsBeforeTheIndexedAtom) {
    struct Case {
        const char* what;
        std::vector<A> before;
        SInt32 index;
        VYStatus status;
        std::vector<A> after;
        Size offset;
    };
    // Each atom here is 9 bytes. Index 0 appends, so after two atoms the new one is at 18. Index 1
    // counts 'styl' atoms only: the new atom goes before the first 'styl' at 9, not before the
    // 'hlit' at 0.
    const Case cases[] = {
        {"index 0 into an empty range", {}, 0, kErrNone, {{"styl", "n"}}, 0},
        {"index 0 after the last", {{"styl", "a"}, {"hlit", "b"}}, 0, kErrNone,
         {{"styl", "a"}, {"hlit", "b"}, {"styl", "n"}}, 18},
        {"index 1 before the first", {{"hlit", "b"}, {"styl", "a"}}, 1, kErrNone,
         {{"hlit", "b"}, {"styl", "n"}, {"styl", "a"}}, 9},
        {"index 3 of one", {{"styl", "a"}}, 3, kErrParam, {{"styl", "a"}}, -1},
        {"negative index", {{"styl", "a"}}, -1, kErrNegativeAtomIndex, {{"styl", "a"}}, -1},
    };
    for (const Case& c : cases) {
        Held held(List(c.before));
        // The refused rows expect this same -1 after the call.
        Size offset = -1;
        EXPECT_EQ(AddChildAtom(held.h, 0, GetHandleSize(held.h), FourCC("styl"), c.index, 1, "n", &offset), c.status)
            << c.what;
        EXPECT_EQ(held.bytes(), List(c.after)) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
    }
}

TEST(FlatAtoms, AntiAliasingSwitchKeepsTheMinimumSize) {
    EXPECT_EQ(AntiTextGetApplicationAware(), 1);
    ASSERT_EQ(SetAntiAliasedTextEnabled(true, 9), kErrNone);
    // This call carries no size, so the minimum of 9 set before has to survive it.
    AntiTextSetEnabled(false);
    EXPECT_FALSE(AntiTextGetEnabled());
    SInt16 minimum = 0;
    IsAntiAliasedTextEnabled(&minimum);
    EXPECT_EQ(minimum, 9);
    AntiTextSetEnabled(true);
    EXPECT_TRUE(AntiTextGetEnabled());
    // The setting belongs to no object that the test disposes, so the minimum is put back to 0 by
    // hand.
    SetAntiAliasedTextEnabled(true, 0);
}

}  // namespace
