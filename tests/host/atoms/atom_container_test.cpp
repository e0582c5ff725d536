/*
 * Builds atom containers through the public calls and checks both the tree that the finds report
 * and the exact bytes in the handle. An atom is named by its offset in those bytes, so a change
 * can move the atoms behind it, and the tests look atoms up again after such changes. The shared
 * fixture makes one container per test and validates it at the end. Further tests feed damaged
 * flattened bytes, read a container over borrowed bytes, and rewrite a container behind the calls
 * to see that no stale location is answered.
 */
#include "host/atoms/atom_container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes a snapshot that no longer depends on the handle. Comparing one taken before a refused call
// with one taken after it shows that the call left every byte alone.
Bytes HandleBytes(Handle h) {
    return Bytes(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
}

// Any failure becomes the text "<error>", so a wrong atom shows up as a mismatch in the caller's
// comparison. The bytes are copied because the pointer leads into the container and would go stale
// when its data moves.
std::string DataOf(VYAtomContainer c, VYAtom a) {
    int32_t size = 0;
    Ptr p = nullptr;
    if (VYGetAtomDataPtr(c, a, &size, &p)) return "<error>";
    return std::string(p, static_cast<size_t>(size));
}

// Holds the container that each test works on. A test that locks it must unlock it again, and one
// that rewrites its bytes must leave a valid tree, because TearDown still validates and disposes
// it.
class AtomContainerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VYNewAtomContainer(&c), kErrNone); }
    void TearDown() override {
        EXPECT_EQ(VYValidateAtomContainer(c), kErrNone);  // every change leaves a well-formed tree
        VYDisposeAtomContainer(c);
    }
    // The array reference of length 5 admits only four-character type literals, checked at compile
    // time. ID 0 asks the container to pick a free ID, and index 0 appends after the present
    // siblings of that type. The returned offset holds only until a change in front of it moves
    // the atom.
    VYAtom Insert(VYAtom parent, const char (&type)[5], VYAtomID id, int16_t index,
                  const std::string& data = "") {
        VYAtom a = 0;
        EXPECT_EQ(VYInsertChild(c, parent, FourCCFromString(type), id, index,
                                static_cast<int32_t>(data.size()), data.data(), &a),
                  kErrNone);
        return a;
    }
    // Reads exactly four bytes with the first character as the highest byte, which is the value
    // FourCC gives for the same letters; the terminator is not read.
    static OSType FourCCFromString(const char* s) { return LoadBE32(s); }
    VYAtomContainer c = nullptr;
};

// Sizes include the 20-byte atom header and everything below it. The leaf is 20 + 4 = 24, its
// parent 20 + 24 = 44 and the root 20 + 44 = 64, so with the 12-byte container header the handle
// holds 76 bytes.
TEST_F(AtomContainerTest, FlattenedLayoutIsTheDocumentedOne) {
    VYAtom in = Insert(kParentAtomIsContainer, "in  ", 7, 0);
    Insert(in, "ty  ", 1, 0, "vide");
    const Bytes b = HandleBytes(c);
    const Bytes expected = {
        0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0,                          // container header
        0,   0,   0,   64,  's', 'e', 'a', 'n', 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0,  // root, 1 child
        0,   0,   0,   44,  'i', 'n', ' ', ' ', 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 0,  // 'in  ' #7, 1 child
        0,   0,   0,   24,  't', 'y', ' ', ' ', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 'ty  ' #1, leaf
        'v', 'i', 'd', 'e',
    };
    EXPECT_EQ(b, expected);
}

TEST_F(AtomContainerTest, IdsAndIndexesSurviveFlatteningThroughAFile) {
    // An input map: inputs 'in  ' with IDs, each holding a type atom; plus ordered settings.
    VYAtom in2 = Insert(kParentAtomIsContainer, "in  ", 2, 0);
    VYAtom in9 = Insert(kParentAtomIsContainer, "in  ", 9, 0);
    Insert(in9, "ty  ", 1, 0, "vide");  // before in2's child: inserting there would move in9
    Insert(in2, "ty  ", 1, 0, "soun");
    Insert(kParentAtomIsContainer, "sett", 0, 0, "second");  // ID picked: 1
    Insert(kParentAtomIsContainer, "sett", 0, 1, "first");   // index 1: goes before; ID 2
    Insert(kParentAtomIsContainer, "sett", 40, 3, "third");  // count + 1: after the last

    struct Expect {
        int16_t index;
        VYAtomID id;
        const char* data;
    };
    // Position and ID are independent. "first" was inserted second and so got ID 2, yet it stands
    // at index 1 because the insert asked for that place.
    const Expect settings[] = {{1, 2, "first"}, {2, 1, "second"}, {3, 40, "third"}};

    const std::string path = ::testing::TempDir() + "container.bin";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const Bytes b = HandleBytes(c);
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
        std::fclose(f);
    }
    Bytes back;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            back.insert(back.end(), buf, buf + n);
        std::fclose(f);
        std::remove(path.c_str());
    }
    VYAtomContainer r = nullptr;
    ASSERT_EQ(VYNewAtomContainerFromBytes(back.data(), back.size(), &r), kErrNone);
    // The flattened form holds no addresses, so the container read back must match the original
    // byte for byte.
    EXPECT_TRUE(EqualHandles(r, c));

    // The same checks run on the original and on the one read back, so a difference in how either
    // is searched shows up too.
    for (VYAtomContainer k : {c, r}) {
        EXPECT_EQ(VYCountChildrenOfType(k, kParentAtomIsContainer, FourCC("in  ")), 2);
        // Type 0 counts children of every type: two inputs and three settings make 5.
        EXPECT_EQ(VYCountChildrenOfType(k, kParentAtomIsContainer, 0), 5);
        int16_t index = 0;
        VYAtom input = VYFindChildByID(k, kParentAtomIsContainer, FourCC("in  "), 9, &index);
        ASSERT_NE(input, 0);
        // The index reported with an ID search counts siblings of the same type only: ID 9 is the
        // second 'in  '.
        EXPECT_EQ(index, 2);
        VYAtom ty = VYFindChildByID(k, input, FourCC("ty  "), 1, nullptr);
        char type[4];
        int32_t got = 0;
        // With false the atom must hold at least the 4 bytes asked for. They come without a
        // terminator, so the string below is built with an explicit length.
        ASSERT_EQ(VYCopyAtomDataToPtr(k, ty, false, 4, type, &got), kErrNone);
        EXPECT_EQ(std::string(type, 4), "vide");
        EXPECT_EQ(VYFindChildByID(k, kParentAtomIsContainer, FourCC("in  "), 3, nullptr), 0);
        for (const Expect& e : settings) {
            VYAtomID id = 0;
            VYAtom a = VYFindChildByIndex(k, kParentAtomIsContainer, FourCC("sett"), e.index, &id);
            ASSERT_NE(a, 0) << e.index;
            EXPECT_EQ(id, e.id);
            EXPECT_EQ(DataOf(k, a), e.data);
        }
        // There are three settings, so index 4 is past the last one and gives 0, not an error
        // status.
        EXPECT_EQ(VYFindChildByIndex(k, kParentAtomIsContainer, FourCC("sett"), 4, nullptr), 0);
    }
    VYDisposeAtomContainer(r);
}

TEST_F(AtomContainerTest, InsertRulesAndStatuses) {
    // This leaf is the only top-level child while the cases run. It holds data, which also makes
    // it unfit as a parent.
    VYAtom leaf = Insert(kParentAtomIsContainer, "leaf", 5, 0, "data");
    VYAtom a = 0;
    struct Case {
        const char* what;
        VYAtom parent;
        VYAtomID id;
        int16_t index;
        int32_t size;
        VYStatus expected;
    };
    // With one 'leaf' present, the highest index allowed is count + 1 = 2, so 3 is refused. An
    // offset of leaf + 3 points into the atom's own header and so names no atom.
    const Case cases[] = {
        {"ID taken by a sibling of the same type", kParentAtomIsContainer, 5, 0, 0, kErrSpriteIDInUse},
        {"negative index", kParentAtomIsContainer, 6, -1, 0, kErrNegativeAtomIndex},
        {"index past count + 1", kParentAtomIsContainer, 6, 3, 0, kErrParam},
        {"parent holds data", leaf, 1, 0, 0, kErrParam},
        {"negative size", kParentAtomIsContainer, 6, 0, -1, kErrParam},
        {"offset that names no atom", leaf + 3, 1, 0, 0, kErrAtomNotFound},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each refusal must leave the bytes as they were, which is also what keeps the sibling
        // count at 1 for the cases that follow.
        const Bytes before = HandleBytes(c);
        EXPECT_EQ(VYInsertChild(c, k.parent, FourCC("leaf"), k.id, k.index, k.size, nullptr, &a), k.expected);
        EXPECT_EQ(HandleBytes(c), before);  // nothing changed
    }
    // The same ID under another type, or under another parent, is fine.
    EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("othr"), 5, 0, 0, nullptr, &a), kErrNone);
    // The parent is passed by value before the call writes the new offset, so the same variable
    // can serve as input and output. 'othr' was made with no data and can therefore take a child.
    EXPECT_EQ(VYInsertChild(c, a, FourCC("leaf"), 5, 0, 0, nullptr, &a), kErrNone);
}

TEST_F(AtomContainerTest, ChangingDataMovesTheAtomsAfterIt) {
    VYAtom group = Insert(kParentAtomIsContainer, "grp ", 1, 0);
    VYAtom a = Insert(group, "item", 1, 0, "aaaa");
    Insert(group, "item", 2, 0, "bbbb");
    Insert(kParentAtomIsContainer, "tail", 1, 0, "tail-data");

    // The data grows from 4 to 10 bytes, so the second item and 'tail' move up by 6, and the sizes
    // of the group and the root must grow by 6 as well. The offset in a is still good here because
    // the later inserts all went behind it.
    ASSERT_EQ(VYSetAtomData(c, a, 10, "0123456789"), kErrNone);
    ASSERT_EQ(VYValidateAtomContainer(c), kErrNone);
    // Searches from the top on each call, since an offset kept from before a size change may no
    // longer name the same atom.
    auto item = [&](VYAtomID id) {
        return VYFindChildByID(c, VYFindChildByID(c, 0, FourCC("grp "), 1, nullptr), FourCC("item"), id,
                               nullptr);
    };
    EXPECT_EQ(DataOf(c, item(1)), "0123456789");
    EXPECT_EQ(DataOf(c, item(2)), "bbbb");
    EXPECT_EQ(DataOf(c, VYFindChildByID(c, 0, FourCC("tail"), 1, nullptr)), "tail-data");

    // Shrinking is the opposite move: from 10 bytes to 1, the atoms behind come down by 9 and the
    // handle must not keep the old tail.
    ASSERT_EQ(VYSetAtomData(c, item(1), 1, "x"), kErrNone);
    ASSERT_EQ(VYValidateAtomContainer(c), kErrNone);
    EXPECT_EQ(DataOf(c, item(1)), "x");
    EXPECT_EQ(DataOf(c, item(2)), "bbbb");
    EXPECT_EQ(DataOf(c, VYFindChildByID(c, 0, FourCC("tail"), 1, nullptr)), "tail-data");

    // Data that lies in the container itself may be copied onto another atom.
    int32_t size;
    Ptr p;
    ASSERT_EQ(VYGetAtomDataPtr(c, VYFindChildByID(c, 0, FourCC("tail"), 1, nullptr), &size, &p), kErrNone);
    // The source lies behind the target in the same handle. Growing "bbbb" to the 9 bytes of
    // "tail-data" shifts that source by 5 and may move the whole block, so a plain copy from p
    // after the resize would read the wrong bytes.
    ASSERT_EQ(VYSetAtomData(c, item(2), size, p), kErrNone);
    EXPECT_EQ(DataOf(c, item(2)), "tail-data");
    // The pointer is fetched again because the last change made the earlier one stale.
    ASSERT_EQ(VYGetAtomDataPtr(c, item(2), &size, &p), kErrNone);
    VYAtom again = 0;
    // The same overlap on insertion: the container grows by 20 + 9 = 29 bytes while the source
    // still lies inside it.
    ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("copy"), 1, 1, size, p, &again), kErrNone);
    EXPECT_EQ(DataOf(c, again), "tail-data");

    // An atom holds either children or data. The group has children, so it can neither be given
    // data nor asked for any.
    EXPECT_EQ(VYSetAtomData(c, VYFindChildByID(c, 0, FourCC("grp "), 1, nullptr), 1, "x"), kErrParam);
    EXPECT_EQ(VYGetAtomDataPtr(c, VYFindChildByID(c, 0, FourCC("grp "), 1, nullptr), &size, &p), kErrParam);

    ASSERT_EQ(VYRemoveAtom(c, item(1)), kErrNone);
    EXPECT_EQ(VYCountChildrenOfType(c, VYFindChildByID(c, 0, FourCC("grp "), 1, nullptr), FourCC("item")), 1);
    VYAtomID id = 0;
    // Indexes close up after a removal while IDs stay: the item with ID 2 is now at index 1.
    VYFindChildByIndex(c, VYFindChildByID(c, 0, FourCC("grp "), 1, nullptr), FourCC("item"), 1, &id);
    EXPECT_EQ(id, 2);
    // The container as a whole is no removable atom.
    EXPECT_EQ(VYRemoveAtom(c, kParentAtomIsContainer), kErrParam);
}

TEST_F(AtomContainerTest, CopyDataToPtrAndHandle) {
    VYAtom a = Insert(kParentAtomIsContainer, "data", 1, 0, "abcdef");
    struct Case {
        // When false, the atom must hold at least the size asked for and exactly that many bytes
        // are copied. When true, a shorter atom is fine and the real count is reported: 8 asked of
        // 6 gives 6.
        Boolean sizeOrLessOK;
        int32_t size;
        VYStatus expected;
        std::string got;
    };
    const Case cases[] = {
        {false, 6, kErrNone, "abcdef"}, {false, 4, kErrNone, "abcd"},  // longer data: its first bytes
        {false, 8, kErrParam, ""},                               // shorter than asked
        {true, 8, kErrNone, "abcdef"},  {true, 0, kErrNone, ""},
    };
    for (const Case& k : cases) {
        char buf[8] = {};
        // Starts at -1 to show that the call writes the count even when it refuses. The refused
        // case expects an empty string, so the count there has to be 0; a -1 left in place would
        // become a huge length.
        int32_t actual = -1;
        EXPECT_EQ(VYCopyAtomDataToPtr(c, a, k.sizeOrLessOK, k.size, buf, &actual), k.expected) << k.size;
        EXPECT_EQ(std::string(buf, static_cast<size_t>(actual)), k.got);
    }
    char buf[4];
    EXPECT_NE(VYCopyAtomDataToPtr(c, 0, true, 4, buf, nullptr), kErrNone);  // the container has no data

    // Starts with the wrong size on purpose: the call has to resize the handle to the atom's 6
    // bytes.
    Handle h = NewHandle(1);
    ASSERT_EQ(VYCopyAtomDataToHandle(c, a, h), kErrNone);
    EXPECT_EQ(std::string(*h, GetHandleSize(h)), "abcdef");
    DisposeHandle(h);
}

TEST_F(AtomContainerTest, CopyReplaceAndInsertChildren) {
    // The tree is 'load' #1 with two actions: #3 holds a child with the data "go", and #4 is a
    // leaf with data of its own.
    VYAtom load = Insert(kParentAtomIsContainer, "load", 1, 0);
    VYAtom act = Insert(load, "actn", 3, 0);
    Insert(act, "whic", 1, 0, "go");
    Insert(load, "actn", 4, 0, "leaf-action");

    VYAtomContainer copy = nullptr;
    // The copy is a separate container that the caller disposes. The copied atom becomes its
    // top-level child and brings its ID and its whole subtree along.
    ASSERT_EQ(VYCopyAtom(c, load, &copy), kErrNone);
    ASSERT_EQ(VYValidateAtomContainer(copy), kErrNone);
    VYAtom copiedLoad = VYFindChildByID(copy, 0, FourCC("load"), 1, nullptr);
    ASSERT_NE(copiedLoad, 0);
    EXPECT_EQ(VYCountChildrenOfType(copy, copiedLoad, FourCC("actn")), 2);
    VYAtom copiedAct = VYFindChildByID(copy, copiedLoad, FourCC("actn"), 3, nullptr);
    EXPECT_EQ(DataOf(copy, VYFindChildByIndex(copy, copiedAct, FourCC("whic"), 1, nullptr)), "go");

    // Inserting the copy's 'load' under 'load' again: new IDs are not needed, types differ.
    ASSERT_EQ(VYInsertChildren(c, load, copy), kErrNone);
    // The two actions and the 'load' just inserted make 3 children.
    EXPECT_EQ(VYCountChildrenOfType(c, load, 0), 3);
    // Inserting it at the top clashes with the present 'load' #1 and changes nothing.
    const Bytes before = HandleBytes(c);
    // The ID clash must be found before any byte is moved, otherwise a half-done insertion would
    // stay behind.
    EXPECT_EQ(VYInsertChildren(c, kParentAtomIsContainer, copy), kErrSpriteIDInUse);
    EXPECT_EQ(HandleBytes(c), before);

    // Replace the leaf action #4 with the subtree of action #3: #4 keeps its ID, gains children.
    VYAtom leafAct = VYFindChildByID(c, load, FourCC("actn"), 4, nullptr);
    ASSERT_EQ(VYReplaceAtom(c, leafAct, copy, copiedAct), kErrNone);
    ASSERT_EQ(VYValidateAtomContainer(c), kErrNone);
    // The replacement changed the size of #4, so the offsets are looked up again from the top
    // before use.
    load = VYFindChildByID(c, 0, FourCC("load"), 1, nullptr);
    leafAct = VYFindChildByID(c, load, FourCC("actn"), 4, nullptr);
    VYAtomType type;
    VYAtomID id;
    ASSERT_EQ(VYGetAtomTypeAndID(c, leafAct, &type, &id), kErrNone);
    EXPECT_EQ(type, FourCC("actn"));
    EXPECT_EQ(id, 4);
    EXPECT_EQ(DataOf(c, VYFindChildByIndex(c, leafAct, FourCC("whic"), 1, nullptr)), "go");

    // Walk all children of 'load' in order.
    std::vector<VYAtomID> ids;
    VYAtom child = 0;
    // Passing 0 starts the walk, and each child found is the starting point for the next. The end
    // is a success status with child 0, so both parts of the condition are needed.
    while (VYNextChildAnyType(c, load, child, &child) == kErrNone && child) {
        ASSERT_EQ(VYGetAtomTypeAndID(c, child, &type, &id), kErrNone);
        ids.push_back(id);
    }
    // Children come in stored order, not by ID: the replaced action keeps its place between #3 and
    // the inserted 'load' #1.
    EXPECT_EQ(ids, (std::vector<VYAtomID>{3, 4, 1}));

    VYAtomContainer whole = nullptr;
    // Copying the container itself, not an atom in it, repeats the whole handle.
    ASSERT_EQ(VYCopyAtom(c, kParentAtomIsContainer, &whole), kErrNone);
    EXPECT_TRUE(EqualHandles(whole, c));
    VYDisposeAtomContainer(whole);
    VYDisposeAtomContainer(copy);
}

// Two locks need two unlocks: after the first unlock the handle bit must still be set, and only
// the second clears it. A pointer to atom data can be kept only while that bit holds the block in
// place.
TEST_F(AtomContainerTest, LockKeepsDataPointersInPlace) {
    VYAtom a = Insert(kParentAtomIsContainer, "data", 1, 0, "abc");
    ASSERT_EQ(VYLockContainer(c), kErrNone);
    EXPECT_TRUE(HGetState(c) & kHandleLockedBit);
    ASSERT_EQ(VYLockContainer(c), kErrNone);  // counted
    ASSERT_EQ(VYUnlockContainer(c), kErrNone);
    EXPECT_TRUE(HGetState(c) & kHandleLockedBit);
    int32_t size;
    Ptr p;
    ASSERT_EQ(VYGetAtomDataPtr(c, a, &size, &p), kErrNone);
    EXPECT_EQ(std::string(p, 3), "abc");
    ASSERT_EQ(VYUnlockContainer(c), kErrNone);
    EXPECT_FALSE(HGetState(c) & kHandleLockedBit);
}

// Flattened containers from files: each malformed form is refused, and no call on it reads
// outside the handle (exact-sized handles, checked under AddressSanitizer).
TEST(AtomContainerHostile, MalformedFlattenedFormsAreRefused) {
    // Makes a bare 20-byte atom header: size at 0, type at 4, ID at 8 and the child count in the
    // two bytes at 14, with the rest zero. The size is written as given, so a case can claim one
    // that does not fit.
    auto atom = [](uint32_t size, const char* type, int32_t id, uint16_t children) {
        Bytes b(20, 0);
        StoreBE32(b.data(), size);
        std::memcpy(b.data() + 4, type, 4);
        StoreBES32(b.data() + 8, id);
        StoreBE16(b.data() + 14, children);
        return b;
    };
    // Puts 12 zero bytes and a root header in front of the given children. Nothing is computed or
    // checked here, so the root's size and child count may disagree with what follows.
    auto container = [&](uint32_t rootSize, uint16_t rootChildren, std::vector<Bytes> rest) {
        Bytes b(12, 0);
        Bytes root = atom(rootSize, "sean", 1, rootChildren);
        b.insert(b.end(), root.begin(), root.end());
        for (const Bytes& r : rest)
            b.insert(b.end(), r.begin(), r.end());
        return b;
    };
    Bytes deep(12, 0);
    {
        // Makes depth + 1 atoms, each the only child of the one before. The sizes run down from 20
        // * (depth + 1) to 20 and all agree with the bytes, so the nesting is the one thing left
        // to refuse.
        const unsigned depth = kMaxAtomDepth + 2;
        for (unsigned i = 0; i <= depth; ++i) {
            Bytes a = atom(20 * (depth + 1 - i), i == 0 ? "sean" : "nest", 1, i == depth ? 0 : 1);
            deep.insert(deep.end(), a.begin(), a.end());
        }
    }
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each case breaks a single rule where it can. 31 bytes is one less than 12 + 20; a child of
    // 24 claims 4 bytes more than a root of 40 has room for; and a root of 60 with a count of 1
    // has 20 bytes left over after its one child.
    const Case cases[] = {
        {"shorter than header and root", Bytes(31, 0)},
        {"root size below its header", container(12, 0, {Bytes(8, 0)})},
        {"root size past the handle", container(40, 0, {})},
        {"root shorter than the handle", container(20, 0, {Bytes(4, 0)})},
        {"child count with no children", container(20, 1, {})},
        {"child size below 20", container(40, 1, {atom(19, "kid ", 1, 0)})},
        {"child past its parent", container(40, 1, {atom(24, "kid ", 1, 0)})},
        {"fewer children than counted", container(40, 2, {atom(20, "kid ", 1, 0)})},
        {"more children than counted", container(60, 1, {atom(20, "kid ", 1, 0), atom(20, "kid ", 2, 0)})},
        {"nesting past the bound", deep},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Starts as a non-null value so that the check below proves the refused call cleared it.
        VYAtomContainer c = reinterpret_cast<VYAtomContainer>(1);
        EXPECT_EQ(VYNewAtomContainerFromBytes(k.bytes.data(), k.bytes.size(), &c), kErrMalformedAtom);
        EXPECT_EQ(c, nullptr);
        // Used without the check, the calls still refuse cleanly.
        Handle h = nullptr;
        // Copies the bytes straight into a handle, which skips the validation that refused them
        // above.
        ASSERT_EQ(PtrToHand(k.bytes.data(), &h, static_cast<Size>(k.bytes.size())), kErrNone);
        VYAtom a = 0;
        (void)VYCountChildrenOfType(h, 0, 0);
        (void)VYFindChildByIndex(h, 0, FourCC("kid "), 2, nullptr);
        (void)VYFindChildByID(h, 0, FourCC("nest"), 1, nullptr);
        (void)VYNextChildAnyType(h, 0, 0, &a);
        (void)VYInsertChild(h, 0, FourCC("new "), 0, 0, 4, "abcd", &a);
        DisposeHandle(h);
    }
}


// A container over borrowed bytes reads them in place, refuses every change and is checked once.
TEST_F(AtomContainerTest, AContainerOverBorrowedBytesIsReadInPlace) {
    Insert(kParentAtomIsContainer, "sprt", 4, 0, "");
    const VYAtom sprite = VYFindChildByID(c, kParentAtomIsContainer, FourCCFromString("sprt"), 4, nullptr);
    Insert(sprite, "name", 1, 0, "one");
    // The container reads from these bytes, so the vector must stay alive and unchanged until the
    // container is disposed.
    const Bytes flat = HandleBytes(c);
    VYAtomContainer lent = nullptr;
    ASSERT_EQ(VYNewAtomContainerOverBytes(flat.data(), flat.size(), &lent), kErrNone);
    // The handle's master pointer is the vector's own storage, which shows that no copy was made.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(*lent), flat.data());
    const VYAtom s = VYFindChildByID(lent, kParentAtomIsContainer, FourCCFromString("sprt"), 4, nullptr);
    ASSERT_NE(s, 0);
    const VYAtom name = VYFindChildByIndex(lent, s, FourCCFromString("name"), 1, nullptr);
    EXPECT_EQ(DataOf(lent, name), "one");
    Ptr data = nullptr;
    int32_t size = 0;
    ASSERT_EQ(VYGetAtomDataPtr(lent, name, &size, &data), kErrNone);
    EXPECT_GE(reinterpret_cast<const uint8_t*>(data), flat.data());
    EXPECT_LT(reinterpret_cast<const uint8_t*>(data), flat.data() + flat.size());
    // All five kinds of change are tried with arguments that are valid in themselves, so being
    // over borrowed bytes is the only ground for refusal.
    EXPECT_EQ(VYInsertChild(lent, s, FourCCFromString("name"), 2, 0, 1, "x", nullptr), kErrMemLocked);
    EXPECT_EQ(VYSetAtomData(lent, name, 3, "two"), kErrMemLocked);
    EXPECT_EQ(VYRemoveAtom(lent, name), kErrMemLocked);
    EXPECT_EQ(VYInsertChildren(lent, kParentAtomIsContainer, c), kErrMemLocked);
    EXPECT_EQ(VYReplaceAtom(lent, s, c, sprite), kErrMemLocked);
    EXPECT_EQ(HandleBytes(lent), flat);
    VYDisposeAtomContainer(lent);
    // Damaged bytes are refused once, at the start.
    Bytes bad = flat;
    // Overwrites the lowest byte of the root's size, behind the 12-byte container header. The root
    // is 20 + 20 + 20 + 3 = 63 bytes, so the size turns from 63 into 255, past the end of the 75
    // bytes.
    bad[12 + 3] = 0xFF;
    EXPECT_EQ(VYNewAtomContainerOverBytes(bad.data(), bad.size(), &lent), kErrMalformedAtom);
    EXPECT_EQ(lent, nullptr);
}
}  // namespace

namespace {

// Finds answered from located atoms: changes through the calls and bytes rewritten in place (the
// same handle, the same size, another tree) are both seen.
TEST_F(AtomContainerTest, LocatedAtomsFollowEveryChange) {
    const VYAtom a = Insert(kParentAtomIsContainer, "aaaa", 1, 1);
    Insert(a, "bbbb", 1, 1, "1234");
    VYAtom cc = Insert(a, "cccc", 1, 1);
    ASSERT_EQ(cc, VYFindChildByIndex(c, a, FourCC("cccc"), 1, nullptr));
    ASSERT_EQ(cc, VYFindChildByIndex(c, a, FourCC("cccc"), 1, nullptr));  // again, from what was located
    // Removing the first child moves the second down: the old offset no longer names an atom.
    ASSERT_EQ(kErrNone, VYRemoveAtom(c, VYFindChildByIndex(c, a, FourCC("bbbb"), 1, nullptr)));
    const VYAtom moved = VYFindChildByIndex(c, a, FourCC("cccc"), 1, nullptr);
    // The removed atom took 20 + 4 = 24 bytes, so 'cccc' now lies 24 lower than before.
    EXPECT_NE(cc, moved);
    VYAtomType type = 0;
    EXPECT_EQ(kErrAtomNotFound, VYGetAtomTypeAndID(c, cc, &type, nullptr));
    EXPECT_EQ(kErrNone, VYGetAtomTypeAndID(c, moved, &type, nullptr));
    EXPECT_EQ(FourCC("cccc"), type);
    Insert(a, "bbbb", 1, 1, "1234");
    // Looked up afresh, since the insertion counts as a change and the offset found before it
    // cannot be relied on.
    cc = VYFindChildByIndex(c, a, FourCC("cccc"), 1, nullptr);
    ASSERT_EQ(kErrNone, VYGetAtomTypeAndID(c, cc, &type, nullptr));

    // The same number of bytes rewritten in place as a tree whose one atom, a leaf, covers the
    // offsets of both children.
    VYAtomContainer other = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&other));
    VYAtom oa = 0;
    // Sizes the data so that both handles come out equal. The container holds 12 + 20 + 20 + 24 +
    // 20 = 96 bytes; without the container header and the headers of the root and of 'aaaa', 96 -
    // 12 - 40 = 44 bytes are left, just what the two children took.
    const std::string zeros(static_cast<size_t>(GetHandleSize(c)) - kAtomContainerHeaderSize -
                                2 * kContainerAtomHeaderSize,
                            '\0');
    ASSERT_EQ(kErrNone, VYInsertChild(other, kParentAtomIsContainer, FourCC("aaaa"), 1, 1,
                                      static_cast<int32_t>(zeros.size()), zeros.data(), &oa));
    ASSERT_EQ(GetHandleSize(c), GetHandleSize(other));
    ASSERT_EQ(a, oa);
    ASSERT_GT(cc, oa);
    ASSERT_EQ(kErrNone, VYGetAtomTypeAndID(c, cc, &type, nullptr));  // located after the last change
    // Keeps the handle and its size and makes no atom call on it, so only a look at the bytes
    // themselves can tell that the tree is another one.
    std::memcpy(*c, *other, static_cast<size_t>(GetHandleSize(c)));
    DisposeHandle(other);  // not through the atom calls: nothing here counts as a change
    // The offset now falls inside the leaf's data and must not be answered from what was located
    // before.
    EXPECT_EQ(kErrAtomNotFound, VYGetAtomTypeAndID(c, cc, &type, nullptr));
    EXPECT_EQ(0, VYFindChildByIndex(c, a, FourCC("cccc"), 1, nullptr));
    // Both trees have 'aaaa' at the same offset, so this one stays good.
    EXPECT_EQ(kErrNone, VYGetAtomTypeAndID(c, a, &type, nullptr));
}

TEST_F(AtomContainerTest, FirstChildrenOfSeveralTypesInOneWalk) {
    const VYAtom a = Insert(kParentAtomIsContainer, "aaaa", 1, 1);
    const VYAtom b1 = Insert(a, "bbbb", 1, 1);
    Insert(a, "bbbb", 2, 2);
    const VYAtom d = Insert(a, "dddd", 1, 1);
    const VYAtomType types[] = {FourCC("dddd"), FourCC("cccc"), FourCC("bbbb")};
    // Filled with a value no result should have, so an entry the call does not write is seen.
    // Results stand in the order of the types asked for, not in the order of the children.
    VYAtom out[3] = {7, 7, 7};
    ASSERT_EQ(kErrNone, VYFindFirstChildrenOfTypes(c, a, types, 3, out));
    EXPECT_EQ(d, out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(b1, out[2]);
    out[0] = 7;
    // A parent that names no atom is an error, and the outputs are still cleared so that no old
    // offset can be used by mistake.
    EXPECT_EQ(kErrAtomNotFound, VYFindFirstChildrenOfTypes(c, 12345, types, 3, out));
    EXPECT_EQ(0, out[0]);
}

// By ID: each type's child with that ID, whatever comes before it; none of the ID gives 0.
TEST_F(AtomContainerTest, ChildrenOfSeveralTypesByIDInOneWalk) {
    const VYAtom a = Insert(kParentAtomIsContainer, "aaaa", 1, 1);
    Insert(a, "bbbb", 1, 1);
    const VYAtom b2 = Insert(a, "bbbb", 2, 2);
    Insert(a, "dddd", 1, 1);
    const VYAtom d2 = Insert(a, "dddd", 2, 2);
    const VYAtomType types[] = {FourCC("dddd"), FourCC("cccc"), FourCC("bbbb")};
    VYAtom out[3] = {7, 7, 7};
    ASSERT_EQ(kErrNone, VYFindChildrenOfTypesByID(c, a, 2, types, 3, out));
    EXPECT_EQ(d2, out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(b2, out[2]);
    // No child has ID 3, which is a success with zeros: only a bad parent gives an error.
    ASSERT_EQ(kErrNone, VYFindChildrenOfTypesByID(c, a, 3, types, 3, out));
    // The OR is zero only when both entries are.
    EXPECT_EQ(0, out[0] | out[2]);
    out[0] = 7;
    EXPECT_EQ(kErrAtomNotFound, VYFindChildrenOfTypesByID(c, 12345, 2, types, 3, out));
    EXPECT_EQ(0, out[0]);
}

}  // namespace
