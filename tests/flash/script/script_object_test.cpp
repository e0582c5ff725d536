// Script values, objects, constant pools and the collector's table, over a stand-in player that
// gives the conversion modes and the table.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/core/numbers.h"
#include "flash/script/script_convert.h"
#include "flash/script/script_object.h"
#include "flash/script/script_stack.h"

namespace flash {
namespace {

// Checks how script values own their strings and objects, how slots and array lengths behave, how
// values convert, and what the collector frees. An object finds its player's modes and table
// through kLink, so the fixture installs the link before a test makes an object and removes it
// after the player is gone. Ownership is mostly checked by dropping atoms and then reading
// table.count. A collection is always Mark, then marking of roots the table can't know, then
// Sweep. Allocation tests arm a failure just before one operation and disarm it just after.
struct FakePlayer {
    ScriptModes modes;
    ScriptObjectTable table{127};
};

// The thread callback of kLink ignores its argument and returns this player, so a timeline object
// made with any thread pointer belongs to the running test's player. SetUp sets it and TearDown
// clears it.
FakePlayer* gTimelinePlayer = nullptr;

// Only the address passes through the SPlayer type. No SPlayer exists behind it, so code reached
// from here may use the pointer only by handing it to the callbacks of kLink, which cast it back.
SPlayer* AsPlayer(FakePlayer* p) { return reinterpret_cast<SPlayer*>(p); }
FakePlayer* AsFake(SPlayer* p) { return reinterpret_cast<FakePlayer*>(p); }

// The entries are matched by position. Modes are returned by value, so a test that changes
// player->modes changes the answer of the next call, while the table is returned by address and is
// one and the same for every object of the player.
const ScriptPlayerLink kLink = {
    [](ScriptThread*) { return AsPlayer(gTimelinePlayer); },
    [](SPlayer* p) { return AsFake(p)->modes; },
    [](SPlayer* p) { return &AsFake(p)->table; },
    nullptr,
    nullptr,
    nullptr,
};

class ScriptObjects : public ::testing::Test {
protected:
    // The string count is taken last, after the player exists, so the baseline includes whatever
    // its construction left live.
    void SetUp() override {
        SetScriptPlayerLink(&kLink);
        player = new FakePlayer;
        gTimelinePlayer = player;
        strings = EngineLiveStrings();
    }
    // Runs after the test body's atoms are destroyed, so strings still live here have lost their
    // owner or were never released. The failure is disarmed first because a test that stops early
    // could leave it armed, and the player is deleted while the link can still answer for it.
    void TearDown() override {
        EngineFailAllocation(0);
        delete player;
        gTimelinePlayer = nullptr;
        SetScriptPlayerLink(nullptr);
        EXPECT_EQ(EngineLiveStrings(), strings) << "strings leaked";
    }
    SPlayer* P() { return AsPlayer(player); }
    // Reads the slot without converting it. A missing slot and one of another kind both give
    // -12345, so neither can pass for a length of 0.
    static double Num(ScriptObject* o, const char* name) {
        ScriptAtom* a = o->FindVariable(name);
        return a && a->kind == kVYAtomNumber ? a->value.number : -12345;
    }
    // Follows the linked list and not the hash table, so the result shows slot order as well as
    // content. Each name is followed by a space, and an object without slots gives the empty
    // string.
    static std::string Names(ScriptObject* o) {
        std::string s;
        for (ScriptVariable* v = o->firstVariable; v; v = v->next) s += std::string(v->name) + " ";
        return s;
    }

    FakePlayer* player = nullptr;
    int64_t strings = 0;
};

// One atom goes through all the kinds, so each setter also has to let go of the value before it.
// The table count of 0 at the end shows that the object went when the atom took another kind.
TEST_F(ScriptObjects, ValueKindsAndTypeNames) {
    ScriptAtom a;
    EXPECT_STREQ(a.TypeOf(), "undefined");
    a.SetNumber(2);
    EXPECT_STREQ(a.TypeOf(), "number");
    a.SetBoolean(1);
    EXPECT_STREQ(a.TypeOf(), "boolean");
    a.SetString(const_cast<char*>("x"), 1);
    EXPECT_STREQ(a.TypeOf(), "string");
    a.SetMovieClip(const_cast<char*>("_level0.a"), 1);
    EXPECT_STREQ(a.TypeOf(), "movieclip");
    a.SetNull();
    EXPECT_STREQ(a.TypeOf(), "null");
    ASSERT_TRUE(a.NewObject(P(), -1));
    EXPECT_STREQ(a.TypeOf(), "object");
    // Either a native function or function data makes an object a "function". The native pointer
    // is cleared again before the data is set, so the second check rests on the data alone.
    a.value.object->nativeFunction = [](NativeInfo&) {};
    EXPECT_STREQ(a.TypeOf(), "function");
    a.value.object->nativeFunction = nullptr;
    const unsigned char code[] = {0, 0, 0};
    ASSERT_TRUE(a.value.object->SetFunctionData(code, 3, nullptr));
    EXPECT_STREQ(a.TypeOf(), "function");
    // Three bytes were given and index 3 is read: the object's copy carries a zero byte past the
    // end of the code.
    EXPECT_EQ(a.value.object->functionData[3], 0);
    // A null string makes the atom undefined, not an empty string, and still releases the object
    // held until now.
    a.SetString(nullptr, 1);
    EXPECT_EQ(a.kind, kVYAtomUndefined);
    EXPECT_EQ(player->table.count, 0);
}

TEST_F(ScriptObjects, NewObjectArraysAndPlainObjects) {
    ScriptAtom arr, plain;
    // The second argument chooses the form: 0 makes an array with length 0 and a "length" slot
    // that mirrors it, -1 makes a plain object whose length stays -1 and which has no such slot.
    ASSERT_TRUE(arr.NewObject(P(), 0));
    ASSERT_TRUE(plain.NewObject(P(), -1));
    ScriptObject* a = arr.value.object;
    EXPECT_EQ(a->length, 0);
    EXPECT_EQ(Num(a, "length"), 0);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(plain.value.object->length, -1);
    EXPECT_EQ(plain.value.object->FindVariable("length"), nullptr);
    EXPECT_EQ(player->table.count, 2);
    ScriptVariable* len = a->FindSlot("length");
    ASSERT_NE(len, nullptr);
    // The slot is hidden from enumeration and can't be deleted, but it isn't read-only: scripts
    // set the length by writing to it.
    EXPECT_EQ(len->flags, kVYSlotDontEnum | kVYSlotDontDelete);
}

TEST_F(ScriptObjects, ArrayLengthRules) {
    ScriptAtom arr, v;
    ASSERT_TRUE(arr.NewObject(P(), 0));
    ScriptObject* a = arr.value.object;
    v.SetString(const_cast<char*>("e"), 1);
    // An element name raises the length to its index plus one, so "5" gives 6, and the "length"
    // slot follows.
    ASSERT_TRUE(a->SetSlot("5", v, 0, 0));
    EXPECT_EQ(a->length, 6);
    EXPECT_EQ(Num(a, "length"), 6);
    // "02" is no element name although it reads as 2. That shows below, where a length of 2
    // removes "2" to "5" but leaves "1" and "02".
    for (const char* n : {"2", "3", "4", "1", "02"}) ASSERT_TRUE(a->SetSlot(n, v, 0, 0));
    // Setting "length" sets the length by ToInt of the value, and the slot as any other.
    v.SetNumber(2.9);
    // The name is matched without case here, so the existing slot is written and keeps its
    // spelling "length". The object's length becomes 2, while the slot keeps the 2.9 it was given.
    ASSERT_TRUE(a->SetSlot("LENGTH", v, 0, 0));
    EXPECT_EQ(a->length, 2);
    EXPECT_EQ(Names(a), "length 1 02 ");
    EXPECT_EQ(Num(a, "length"), 2.9);
    // Huge element names: the length never wraps.
    v.SetNumber(1);
    // As an index this would need a length of 2147483648, more than a signed 32-bit integer holds.
    // The name becomes an ordinary slot, and so it also outlives the length of 0 set below.
    ASSERT_TRUE(a->SetSlot("2147483647", v, 0, 0));
    EXPECT_EQ(a->length, 2);
    ASSERT_TRUE(a->SetSlot("99999999", v, 0, 0));
    // 99999999 is still an element, and the length is one more than it.
    EXPECT_EQ(a->length, 100000000);
    v.SetNumber(0);
    ASSERT_TRUE(a->SetSlot("length", v, 0, 0));  // one walk of the slots, not 10^8 lookups
    EXPECT_EQ(a->length, 0);
    EXPECT_EQ(a->FindVariable("99999999"), nullptr);
    EXPECT_NE(a->FindVariable("2147483647"), nullptr);
    // "length" on a plain object is an ordinary slot.
    ScriptAtom plain;
    ASSERT_TRUE(plain.NewObject(P(), -1));
    v.SetNumber(7);
    ASSERT_TRUE(plain.value.object->SetSlot("length", v, 0, 0));
    EXPECT_EQ(plain.value.object->length, -1);
    EXPECT_EQ(Num(plain.value.object, "length"), 7);
    // A not-deletable element stays when the length shrinks.
    ASSERT_TRUE(a->SetSlot("3", v, 0, kVYSlotDontDelete));
    // Element "3" had raised the length to 4, so shrinking to 1 covers it and only its flag keeps
    // it.
    a->SetLength(1, 1);
    EXPECT_NE(a->FindVariable("3"), nullptr);
}

TEST_F(ScriptObjects, CaseRule) {
    struct Case {
        // Names differ by case only when strict is on and swf4 is off. In the other three
        // combinations "Foo" and "foo" are one slot.
        int strict, swf4, twoSlots;
    } cases[] = {{1, 0, 1}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        // ScriptModes takes swf4 first and strict second, the reverse of the order in Case.
        player->modes = {c.swf4, c.strict};
        ScriptAtom o, v;
        ASSERT_TRUE(o.NewObject(P(), -1));
        v.SetNumber(1);
        o.value.object->SetSlot("Foo", v, 0, 0);
        v.SetNumber(2);
        o.value.object->SetSlot("foo", v, 0, 0);
        SCOPED_TRACE(testing::Message() << "strict " << c.strict << " swf4 " << c.swf4);
        EXPECT_EQ(Names(o.value.object), c.twoSlots ? "Foo foo " : "Foo ");
        // With one slot the second write replaces the value in place, so "Foo" reads 2. With two
        // slots "Foo" keeps its 1 and "foo" holds the 2.
        EXPECT_EQ(Num(o.value.object, "Foo"), c.twoSlots ? 1 : 2);
    }
    // Slots made under case, then removed after the rule changed: each slot's own entry goes.
    {
        player->modes = {0, 1};
        ScriptAtom o, v;
        ASSERT_TRUE(o.NewObject(P(), -1));
        v.SetNumber(1);
        o.value.object->SetSlot("a", v, 0, 0);
        o.value.object->SetSlot("A", v, 0, 0);
        player->modes = {0, 0};
        // Without case "A" matches both slots, yet one call removes just one of them. The other
        // must remain findable, and ClearVariables must then find its table entry too, or the
        // count would not reach 0.
        EXPECT_EQ(o.value.object->DeleteSlot("A"), 1);
        EXPECT_EQ(o.value.object->variables.count, 1);
        EXPECT_NE(o.value.object->FindVariable("A"), nullptr);
        o.value.object->ClearVariables();
        EXPECT_EQ(o.value.object->variables.count, 0);
    }
    // A context's locals have no player: always without case.
    player->modes = {0, 1};
    // The strict modes set just above would keep "Bar" and "BAR" apart in an object that has a
    // player, so finding the slot shows that they aren't consulted here.
    ScriptObject locals;
    ScriptAtom v;
    v.SetNumber(3);
    locals.SetSlot("Bar", v, 0, 0);
    EXPECT_EQ(Num(&locals, "BAR"), 3);
}

TEST_F(ScriptObjects, SlotFlagsAndUpdates) {
    ScriptAtom o, v;
    ASSERT_TRUE(o.NewObject(P(), -1));
    ScriptObject* obj = o.value.object;
    v.SetNumber(1);
    v.SetOrigin(const_cast<char*>("src"), 1);
    // An empty or null name is refused with 0 and makes no slot, which the list of names further
    // down confirms.
    EXPECT_EQ(obj->SetSlot("", v, 0, 0), 0);
    EXPECT_EQ(obj->SetSlot(nullptr, v, 0, 0), 0);
    ASSERT_TRUE(obj->SetSlot("a", v, 0, 0));
    EXPECT_EQ(obj->FindVariable("a")->origin, nullptr);  // copied without its origin
    ASSERT_TRUE(obj->SetSlot("ro", v, 0, kVYSlotReadOnly));
    ASSERT_TRUE(obj->SetSlot("nd", v, 0, kVYSlotDontDelete));
    v.SetNumber(5);
    // A write to a read-only slot reports 0 and leaves the old value of 1, even though the flag
    // argument of this call is 0.
    EXPECT_EQ(obj->SetSlot("ro", v, 0, 0), 0);
    EXPECT_EQ(Num(obj, "ro"), 1);
    ASSERT_TRUE(obj->SetSlot("A", v, 0, 0));  // in place: first name and position kept
    EXPECT_EQ(Names(obj), "a ro nd ");
    EXPECT_EQ(Num(obj, "a"), 5);
    EXPECT_EQ(obj->DeleteSlot("nd"), 0);
    EXPECT_EQ(obj->DeleteSlot("missing"), 0);
    // Read-only protects the value and not the slot, so "ro" can be deleted, and by another case.
    // DontDelete is the flag that refused the deletion of "nd".
    EXPECT_EQ(obj->DeleteSlot("RO"), 1);
    EXPECT_EQ(Names(obj), "a nd ");
    ASSERT_TRUE(obj->SetVariable("s", "text", 0));
    EXPECT_STREQ(obj->FindVariable("s")->value.string, "text");
}

// Copies share the origin they were read with: each holder keeps it until the last one goes,
// whatever the order (the slot it came from deleted first, the copies reset in turn, replaced).
// Slots that leave an object whose table has doubled many times leave their own chain: every
// other one of 2,000 names deleted (and the rest then cleared) leaves lookups, order and the
// count right, under either case rule.
TEST_F(ScriptObjects, SlotsLeaveAGrownTableCleanly) {
    for (int strict : {0, 1}) {
        player->modes.strict = strict;
        ScriptAtom owner;
        ASSERT_TRUE(owner.NewObject(P(), -1));
        ScriptObject* o = owner.value.object;
        constexpr int kNames = 2000;
        // The multiplication scatters the numbers so that insertion order isn't numeric order: i =
        // 12 gives name95028 and i = 13 gives name2944. 100003 is prime and larger than kNames, so
        // no two names are equal.
        const auto name = [](int i) { return "name" + std::to_string(i * 7919 % 100003); };
        for (int i = 0; i < kNames; ++i) ASSERT_TRUE(o->SetNumber(name(i).c_str(), i, 0));
        // Proves that the table has grown, with more than 4000 buckets for 2000 names. Without
        // that the deletions would not test entries that were moved to new chains.
        EXPECT_GT(o->variables.bucketCount, 2 * kNames);
        for (int i = 0; i < kNames; i += 2) ASSERT_TRUE(o->DeleteSlot(name(i).c_str())) << i;
        EXPECT_EQ(o->variables.count, kNames / 2);
        int listed = 0;
        for (ScriptVariable* v = o->firstVariable; v; v = v->next, ++listed) {
            // The even indexes are gone, so the list entry at position p must be the name of index
            // 2p + 1: position 2 holds index 5.
            EXPECT_EQ(v->name, name(2 * listed + 1)) << "list order";
        }
        EXPECT_EQ(listed, kNames / 2);
        for (int i = 0; i < kNames; ++i) {
            ScriptAtom* a = o->FindVariable(name(i).c_str());
            if (i % 2) {
                ASSERT_NE(a, nullptr) << i;
                EXPECT_EQ(a->value.number, i);
            } else {
                EXPECT_EQ(a, nullptr) << i;
            }
        }
        o->ClearVariables();
        EXPECT_EQ(o->variables.count, 0);
        EXPECT_EQ(o->FindVariable(name(1).c_str()), nullptr);
    }
}

TEST_F(ScriptObjects, CopiesShareTheirOriginUntilTheLastGoes) {
    ScriptAtom owner;
    ASSERT_TRUE(owner.NewObject(P(), -1));
    ScriptObject* o = owner.value.object;
    ASSERT_TRUE(o->SetNumber("n", 5, 0));
    // The origin is set on the slot's own atom, since SetSlot copies a value without its origin.
    o->FindVariable("n")->SetOrigin(const_cast<char*>("_level0/:n"), 1);
    ScriptAtom a, b, c;
    // With 1 as the second argument Copy takes the origin along with the value. With 0, as further
    // down, the destination keeps the origin it had.
    a.Copy(*o->FindVariable("n"), 1);
    b.Copy(a, 1);
    ASSERT_EQ(a.origin, b.origin);  // shared, not copied
    ASSERT_TRUE(o->DeleteSlot("n"));
    EXPECT_STREQ(a.origin, "_level0/:n");
    a.Reset();
    EXPECT_STREQ(b.origin, "_level0/:n");
    c.SetString(const_cast<char*>("s"), 1);
    // This form of SetOrigin takes another atom and shares that atom's origin. It leaves the value
    // "s" alone.
    c.SetOrigin(b);
    b.SetOrigin(const_cast<char*>("other"), 1);  // replaced: c still holds the first
    EXPECT_STREQ(c.origin, "_level0/:n");
    EXPECT_STREQ(b.origin, "other");
    c.Copy(b, 0);  // the value changes, the origin stays
    EXPECT_STREQ(c.origin, "_level0/:n");
    c.Copy(b, 1);
    EXPECT_EQ(c.origin, b.origin);
    // Moved through the stack and back, the origin goes with the value.
    ScriptStack stack;
    ASSERT_TRUE(stack.Push(c));
    // Both outside holders of "other" are reset before the Pop, so the stack's own copy is all
    // that keeps the origin alive.
    c.Reset();
    b.Reset();
    ScriptAtom out;
    ASSERT_TRUE(stack.Pop(out));
    EXPECT_STREQ(out.origin, "other");
}

TEST_F(ScriptObjects, CopiesKeepOwnersAlive) {
    ScriptAtom a;
    a.SetString(const_cast<char*>("x"), 1);
    a.SetOrigin(const_cast<char*>("o"), 1);
    // Source and destination are the same atom. A Copy that released the old value before taking
    // the new one would lose both strings here.
    a.Copy(a, 1);
    EXPECT_STREQ(a.value.string, "x");
    EXPECT_STREQ(a.origin, "o");
    // dst holds the only reference to the object whose slot is the source.
    ScriptAtom dst;
    ASSERT_TRUE(dst.NewObject(P(), -1));
    ScriptObject* owner = dst.value.object;
    owner->SetVariable("s", "kept", 0);
    dst.SetOrigin(const_cast<char*>("mine"), 1);
    // Releasing the old value of dst frees the owner and with it the slot being read. Copy
    // therefore has to take the string before it lets the owner go.
    dst.Copy(*owner->FindVariable("s"), 0);
    EXPECT_EQ(dst.kind, kVYAtomString);
    EXPECT_STREQ(dst.value.string, "kept");
    EXPECT_STREQ(dst.origin, "mine");
    EXPECT_EQ(player->table.count, 0);  // the owner went after the copy
    // Sharing an object counts a reference; SetScriptObject of the held object does nothing.
    ScriptAtom x, y;
    ASSERT_TRUE(x.NewObject(P(), -1));
    y.Copy(x, 1);
    EXPECT_EQ(x.value.object->refCount, 2);
    y.SetScriptObject(x.value.object);
    EXPECT_EQ(x.value.object->refCount, 2);
    y.Reset();
    EXPECT_EQ(x.value.object->refCount, 1);
}

TEST_F(ScriptObjects, TimelineObjectsAreNeverCounted) {
    ScriptObject timeline;
    // The pointer serves only as a thread to be given to the link, whose callback ignores it.
    timeline.InitThread(reinterpret_cast<ScriptThread*>(&timeline));
    timeline.AddRef();
    timeline.Release();
    // One more Release than AddRef. A counted object would drop below zero or delete itself, and
    // this one lives on the test's stack.
    timeline.Release();
    EXPECT_EQ(timeline.refCount, 0);
    // The timeline object finds its player but doesn't enter the player's table, so a sweep never
    // considers it.
    EXPECT_TRUE(timeline.InitSPlayer());
    EXPECT_EQ(player->table.count, 0);
    ScriptAtom v;
    v.SetNumber(1);
    timeline.SetSlot("v", v, 0, 0);
    EXPECT_EQ(Num(&timeline, "v"), 1);
}

TEST_F(ScriptObjects, ConstantPools) {
    // A pool starts with its string count in two bytes, low byte first, here 2. The
    // zero-terminated strings follow.
    const unsigned char bytes[] = {2, 0, 'a', 0, 'b', 0};
    ConstantPool* pool = new ConstantPool(bytes, sizeof bytes);
    EXPECT_STREQ(pool->GetAt(0), "a");
    EXPECT_STREQ(pool->GetAt(1), "b");
    EXPECT_EQ(pool->GetAt(2), nullptr);
    EXPECT_EQ(pool->GetAt(-1), nullptr);
    // A count promising more than the bytes hold: only the strings ending inside are indexed.
    const unsigned char short_[] = {0xFF, 0xFF, 'a', 0, 'b', 'c'};
    // "bc" has no terminator within the bytes, so it isn't indexed. The count stays as declared,
    // which means an index below count can still give null and callers have to check the result.
    ConstantPool cut(short_, sizeof short_);
    EXPECT_EQ(cut.count, 65535);
    EXPECT_STREQ(cut.GetAt(0), "a");
    EXPECT_EQ(cut.GetAt(1), nullptr);
    EXPECT_EQ(cut.GetAt(60000), nullptr);
    // One byte is too short even for the count.
    ConstantPool empty(bytes, 1);
    EXPECT_EQ(empty.GetAt(0), nullptr);
    // A function's pool reference, released with the object.
    pool->AddRef();
    {
        ScriptAtom f;
        ASSERT_TRUE(f.NewObject(P(), -1));
        ASSERT_TRUE(f.value.object->SetFunctionData(bytes, 2, pool));
        // One reference is the test's own, taken by AddRef, and one is the function's. The test's
        // reference keeps the pool alive when the object goes at the end of the block.
        EXPECT_EQ(pool->refCount, 2);
    }
    EXPECT_EQ(pool->refCount, 1);
    // Drops the last reference. The pool was made with new and nothing here deletes it, so Release
    // has to free it.
    pool->Release();
}

// The pools of the kit's ConstantPool actions, indexed as python3-yaswfp decodes them
// (tests/data/flash/script/make_pools.py).
TEST(ConstantPoolFixture, StringsAsYaswfpReadsThem) {
    std::ifstream swfFile(std::string(VISTREL_TEST_DATA) + "/flash/script/pools.swf", std::ios::binary);
    std::ifstream txt(std::string(VISTREL_TEST_DATA) + "/flash/script/pools.txt");
    ASSERT_TRUE(swfFile && txt);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(swfFile)), std::istreambuf_iterator<char>());
    ASSERT_GT(b.size(), 21u);
    // The expected pools: "pool N" then N lines of hexadecimal bytes ("-" for empty).
    std::vector<std::vector<std::string>> expected;
    for (std::string line; std::getline(txt, line);) {
        if (line.rfind("pool ", 0) == 0) {
            expected.emplace_back();
            continue;
        }
        std::string bytes;
        if (line != "-")
            for (size_t i = 0; i + 1 < line.size(); i += 2) bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        expected.back().push_back(bytes);
    }
    auto u16 = [&](size_t o) { return static_cast<size_t>(b[o] | b[o + 1] << 8); };
    // The movie's frame rectangle starts at byte 8, and its top five bits give the width in bits
    // of each of its four fields.
    const size_t rectBits = b[8] >> 3;
    // Skips the 8 header bytes, the rectangle rounded up to whole bytes, and 4 bytes of frame rate
    // and frame count. With 15-bit fields the rectangle takes 65 bits, so 9 bytes, and the first
    // tag is at 21.
    size_t pos = 8 + (5 + 4 * rectBits + 7) / 8 + 4;
    size_t pools = 0;
    while (pos + 2 <= b.size()) {
        // A tag header holds the code in its upper 10 bits and the length in its lower 6. A length
        // of 0x3F means that the real one follows in 32 bits.
        const size_t code = u16(pos) >> 6;
        size_t len = u16(pos) & 0x3F;
        pos += 2;
        if (len == 0x3F) {
            len = u16(pos) | u16(pos + 2) << 16;
            pos += 4;
        }
        // Checked before the body is read, so the action loop below starts from a tag that lies
        // within the file.
        ASSERT_LE(len, b.size() - pos);
        if (code == 12) {
            // Tag 12 holds a list of actions that ends with a zero code.
            for (size_t a = pos; a < pos + len && b[a] != 0;) {
                const unsigned actionCode = b[a];
                // Only action codes from 0x80 up carry a 16-bit length and a body. The lower ones
                // are a single byte, so the step to the next action differs.
                const size_t actionLen = actionCode >= 0x80 ? u16(a + 1) : 0;
                const size_t body = a + (actionCode >= 0x80 ? 3 : 1);
                if (actionCode == 0x88) {
                    ASSERT_LT(pools, expected.size());
                    const std::vector<std::string>& want = expected[pools++];
                    ConstantPool pool(&b[body], static_cast<int>(actionLen));
                    ASSERT_EQ(pool.count, static_cast<int>(want.size()));
                    for (size_t i = 0; i < want.size(); ++i) {
                        ASSERT_NE(pool.GetAt(static_cast<int>(i)), nullptr);
                        EXPECT_EQ(std::string(pool.GetAt(static_cast<int>(i))), want[i]) << "pool " << pools << " string " << i;
                    }
                    EXPECT_EQ(pool.GetAt(static_cast<int>(want.size())), nullptr);
                }
                a = body + actionLen;
            }
        }
        pos += len;
        if (code == 0) break;
    }
    // Catches pools the walk never reached. Too many pools already stop at the assertion inside
    // the loop.
    EXPECT_EQ(pools, expected.size());
}

// ---- Conversions ----

TEST(ScriptConversions, PrimitivesOverModes) {
    // The first field is swf4 and the second strict. Where both are set, the cases below give the
    // swf4 result.
    const ScriptModes plain{0, 0}, swf4{1, 0}, strict{0, 1}, strict4{1, 1};
    auto str = [](const char* s) {
        auto* a = new ScriptAtom;
        a->SetString(const_cast<char*>(s), 1);
        return a;
    };
    const double nan = std::nan("");
    struct NumCase {
        const char* text;  // null: undefined
        ScriptModes modes;
        // When set, it overrides the lenient readings: "12abc" under swf4 is 12 without it and NaN
        // with it, and undefined is NaN even in the modes that otherwise make it 0.
        int strictNumeric;
        double want;
    } nums[] = {
        {"12abc", plain, 0, nan}, {"  12", plain, 0, 12}, {"12abc", swf4, 0, 12}, {"abc", swf4, 0, 0},
        {"abc", plain, 0, nan},   {"12abc", swf4, 1, nan}, {nullptr, plain, 0, 0}, {nullptr, strict, 0, nan},
        {nullptr, strict4, 0, 0}, {nullptr, plain, 1, nan}, {nullptr, swf4, 1, nan},
    };
    for (const NumCase& c : nums) {
        ScriptAtom* a = c.text ? str(c.text) : new ScriptAtom;
        const double got = ScriptToNumber(*a, c.strictNumeric, c.modes);
        SCOPED_TRACE(c.text ? c.text : "undefined");
        // NaN isn't equal to itself, so an expected NaN needs its own check.
        if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(got));
        else EXPECT_EQ(got, c.want);
        delete a;
    }
    ScriptAtom m;
    m.SetMovieClip(const_cast<char*>("_level0"), 1);
    // A clip has no numeric value: NaN in the plain modes, 0 under swf4, just like text that isn't
    // a number.
    EXPECT_TRUE(std::isnan(ScriptToNumber(m, 0, plain)));
    EXPECT_EQ(ScriptToNumber(m, 0, swf4), 0);

    ScriptAtom t;
    t.SetBoolean(1);
    struct StrCase {
        ScriptAtom* atom;
        ScriptModes modes;
        const char* want;
    };
    ScriptAtom u, n, d;
    n.SetNull();
    d.SetNumber(0.1);
    const StrCase strs[] = {{&t, plain, "true"}, {&t, swf4, "1"},     {&u, plain, ""},      {&u, strict, "undefined"},
                            {&u, strict4, ""},   {&n, plain, "null"}, {&d, plain, "0.1"},   {&m, plain, "_level0"}};
    for (const StrCase& c : strs) {
        // The returned string belongs to the caller, and each one is released with FreeStr.
        char* s = ScriptToString(*c.atom, c.modes);
        EXPECT_STREQ(s, c.want);
        FreeStr(s);
    }
    // Whole numbers take a short way to their digits: it must print what the general
    // conversion prints, at its edges, near 0 and across its range.
    std::vector<double> wholes = {-0.0, 0.5, -0.5, 1e-7, kVYWholeNumberText - 0.5};
    // Three steps to either side of every edge, positive and negative, cover values just inside
    // and just outside the short way's range. 16777216 is 2 to the 24th, beyond which a float no
    // longer holds every whole number.
    for (double edge : {0.0, 1e3, 1e6, 16777216.0, kVYWholeNumberText}) {
        for (double k = -3; k <= 3; ++k) {
            wholes.push_back(edge + k);
            wholes.push_back(-edge + k);
        }
    }
    // The odd stride samples the whole range with changing last digits, without trying every
    // number.
    for (double x = -kVYWholeNumberText - 7; x <= kVYWholeNumberText + 7; x += 99991) wholes.push_back(x);
    for (double x = -2000; x <= 2000; ++x) wholes.push_back(x);
    for (double x : wholes) {
        ScriptAtom a;
        a.SetNumber(x);
        char* s = ScriptToString(a, plain);
        char* general = vyConvertDoubleToString(x);
        EXPECT_STREQ(s, general) << x;
        FreeStr(s);
        FreeStr(general);
    }
    struct BoolCase {
        // Without strict, or with swf4, text counts by its numeric value, so "abc" and "0" are
        // false. With strict alone any text that isn't empty is true, even "0".
        const char* text;
        ScriptModes modes;
        int want;
    } bools[] = {{"abc", plain, 0}, {"0", plain, 0},  {"1", plain, 1},  {"abc", strict, 1},
                 {"0", strict, 1},  {"", strict, 0},  {"0", strict4, 0}, {"abc", swf4, 0}};
    for (const BoolCase& c : bools) {
        ScriptAtom* a = str(c.text);
        EXPECT_EQ(ScriptToBoolean(*a, c.modes), c.want) << c.text;
        delete a;
    }
    // The conversion drops the fraction toward zero and clamps to the 32-bit range. NaN gives the
    // lowest value and not 0.
    struct IntCase {
        double d;
        int32_t want;
    } ints[] = {{3.9, 3}, {-3.9, -3}, {nan, INT32_MIN}, {1e10, INT32_MAX}, {-1e10, INT32_MIN}};
    for (const IntCase& c : ints) {
        ScriptAtom a;
        a.SetNumber(c.d);
        EXPECT_EQ(ScriptToInt(a, plain), c.want) << c.d;
    }
}

// ---- The collector ----

TEST_F(ScriptObjects, CollectorFreesCyclesAndKeepsRoots) {
    ScriptAtom a, b, hard, stack[1];
    ASSERT_TRUE(a.NewObject(P(), -1));
    ASSERT_TRUE(b.NewObject(P(), -1));
    // The two objects hold each other, so once the atoms are reset each still has one reference
    // and counting alone can't free them.
    a.value.object->SetSlot("peer", b, 0, 0);
    b.value.object->SetSlot("peer", a, 0, 0);
    ASSERT_TRUE(hard.NewObject(P(), -1));
    ScriptObject* h = hard.value.object;
    // A hard reference makes the object a root of its own: it outlives its last atom, and Mark
    // starts from it without being told.
    h->HardAddRef();
    ScriptAtom child;
    ASSERT_TRUE(child.NewObject(P(), 0));
    h->SetSlot("child", child, 0, 0);
    child.Reset();
    ASSERT_TRUE(stack[0].NewObject(P(), -1));
    ScriptObject* kept = stack[0].value.object;
    a.Reset();
    b.Reset();
    hard.Reset();
    EXPECT_EQ(player->table.count, 5);  // the cycle survives counting
    player->table.Mark();
    // The table can't know which atoms a caller holds. They have to be marked after Mark and
    // before Sweep, or the sweep would free an object that stack[0] still points to.
    GCMarkAtoms(stack, 1);
    player->table.Sweep();
    EXPECT_EQ(player->table.count, 3);  // the hard object, its child and the stack's object
    EXPECT_EQ(h->unreached, 0);
    ASSERT_NE(h->FindVariable("child"), nullptr);
    EXPECT_EQ(h->FindVariable("child")->value.object->length, 0);
    // A collection leaves the reference counts of the survivors as they were, so releasing by
    // count still works afterwards.
    EXPECT_EQ(kept->refCount, 1);
    stack[0].Reset();
    // The last reference to the hard object. It goes at once and takes its child along, with no
    // further collection.
    h->HardRelease();
    EXPECT_EQ(player->table.count, 0);
}

TEST_F(ScriptObjects, EveryHardRootKeepsWhatItReachesHoweverMany) {
    // The marking notes a bounded number of hard-referenced objects as it sets the marks and
    // walks the table again when there are more: either way every root keeps its child and every
    // third root also reaches the next root, while a self-cycle beside each goes.
    for (const int roots : {1, 255, 256, 257, 700}) {
        SCOPED_TRACE(roots);
        std::vector<ScriptObject*> hard;
        for (int i = 0; i < roots; ++i) {
            ScriptAtom h, child, cycle;
            ASSERT_TRUE(h.NewObject(P(), -1));
            ASSERT_TRUE(child.NewObject(P(), -1));
            ASSERT_TRUE(cycle.NewObject(P(), -1));
            cycle.value.object->SetSlot("me", cycle, 0, 0);
            h.value.object->SetSlot("child", child, 0, 0);
            // Taken while h still holds the object. At the end of this round the atoms go, and the
            // hard reference is then all that keeps the root.
            h.value.object->HardAddRef();
            hard.push_back(h.value.object);
        }
        // Links root 0 to 1, 3 to 4 and so on, so some roots are reached both from another root
        // and by their own hard reference.
        for (int i = 0; i + 1 < roots; i += 3) {
            ScriptAtom next;
            next.SetScriptObject(hard[i + 1]);
            hard[i]->SetSlot("next", next, 0, 0);
        }
        ASSERT_EQ(player->table.count, 3 * roots);
        player->table.Mark();
        player->table.Sweep();
        // Each root brought three objects: itself, its child and the self-cycle. Only the cycle
        // goes, which leaves two per root.
        EXPECT_EQ(player->table.count, 2 * roots);
        for (ScriptObject* h : hard) {
            EXPECT_EQ(h->unreached, 0);
            ScriptAtom* child = h->FindVariable("child");
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->value.object->unreached, 0);
        }
        // All slots are cleared first, so no root is still held through another's "next" slot and
        // each HardRelease then drops a last reference.
        for (ScriptObject* h : hard) h->ClearVariables();
        for (ScriptObject* h : hard) h->HardRelease();
        EXPECT_EQ(player->table.count, 0);
    }
}

TEST_F(ScriptObjects, DestroyedTableFreesAllButTheHardReached) {
    // A second player, so that its table can be destroyed within the test while the fixture's own
    // player lives on.
    FakePlayer* other = new FakePlayer;
    ScriptAtom keep, loose, cyc;
    ASSERT_TRUE(keep.NewObject(AsPlayer(other), -1));
    ASSERT_TRUE(loose.NewObject(AsPlayer(other), -1));
    ASSERT_TRUE(cyc.NewObject(AsPlayer(other), -1));
    cyc.value.object->SetSlot("me", cyc, 0, 0);
    cyc.Reset();
    ScriptObject* k = keep.value.object;
    k->HardAddRef();
    // Makes loose reachable from a hard root. It now has two references, this slot and the atom,
    // and both must still count after the table is gone.
    k->SetSlot("reached", loose, 0, 0);
    keep.Reset();
    delete other;  // its table's last collection
    // The hard-reached objects remain, in no table.
    EXPECT_EQ(k->table, nullptr);
    EXPECT_EQ(loose.value.object->table, nullptr);
    EXPECT_EQ(loose.value.object->refCount, 2);
    loose.Reset();
    // The atom was reset first, so this release frees the root and, through its slot, the last
    // reference to the other object.
    k->HardRelease();
}

TEST_F(ScriptObjects, MillionLinkChainsAndCycles) {
    constexpr int kLinks = 1000000;
    // The first round builds an open chain, which counting can free. The second closes it into a
    // ring, which needs a collection.
    for (int cycle = 0; cycle < 2; ++cycle) {
        ScriptAtom head, cur;
        ASSERT_TRUE(head.NewObject(P(), -1));
        cur.Copy(head, 0);
        for (int i = 1; i < kLinks; ++i) {
            ScriptAtom next;
            ASSERT_TRUE(next.NewObject(P(), -1));
            cur.value.object->SetSlot("next", next, 0, 0);
            // The link left behind stays alive through the slot of the one before it, or through
            // head for the first.
            cur.Copy(next, 0);
        }
        if (cycle) cur.value.object->SetSlot("next", head, 0, 0);
        cur.Reset();
        EXPECT_EQ(player->table.count, kLinks);
        // Marking a million links from a root, then releasing the root's only value.
        player->table.Mark();
        // A marking that called itself once per link would go a million calls deep here. The same
        // holds for the release of head below.
        GCMarkAtoms(&head, 1);
        player->table.Sweep();
        EXPECT_EQ(player->table.count, kLinks);
        head.Reset();
        if (cycle) {
            // Every link of the ring is still held by its neighbour, so the reset of head has
            // freed nothing.
            EXPECT_EQ(player->table.count, kLinks);
            player->table.Mark();
            player->table.Sweep();
        }
        EXPECT_EQ(player->table.count, 0);
    }
}

// ---- The script stack ----

TEST_F(ScriptObjects, StackGrowthAndEmptyReads) {
    ScriptStack stack;
    ScriptAtom v, out;
    // 128 values fill the first array exactly, so the next Push is the one that has to grow it.
    for (int i = 0; i < 128; ++i) {
        v.SetNumber(i);
        ASSERT_TRUE(stack.Push(v));
    }
    EXPECT_EQ(stack.capacity, 128);
    v.SetString(const_cast<char*>("top"), 1);
    v.SetOrigin(const_cast<char*>("/:name"), 1);
    ASSERT_TRUE(stack.Push(v));  // the 129th doubles the array, every value kept in order
    EXPECT_EQ(stack.capacity, 256);
    EXPECT_EQ(stack.count, 129);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(stack.atoms[i].value.number, i);
    // The cells gained by growing have to be valid undefined atoms before anything is stored in
    // them.
    for (int i = 129; i < 256; ++i) EXPECT_EQ(stack.atoms[i].kind, kVYAtomUndefined);
    ASSERT_TRUE(stack.Peek(out));
    EXPECT_STREQ(out.value.string, "top");
    EXPECT_STREQ(out.origin, "/:name");
    ASSERT_TRUE(stack.Pop(out));
    EXPECT_STREQ(out.origin, "/:name");
    EXPECT_EQ(stack.count, 128);
    while (stack.PopAndDiscard()) {
    }
    // The 5 is a leftover for the failing read to clear: Pop and Peek on an empty stack return 0
    // and also set the output to undefined.
    out.SetNumber(5);
    EXPECT_EQ(stack.Pop(out), 0);
    EXPECT_EQ(out.kind, kVYAtomUndefined);
    out.SetNumber(5);
    EXPECT_EQ(stack.Peek(out), 0);
    EXPECT_EQ(out.kind, kVYAtomUndefined);
    EXPECT_EQ(stack.PopAndDiscard(), 0);
    // Growth without memory leaves the stack as it was.
    ScriptStack full;
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(full.Push(v));
    // Armed only once the array is full, so the allocation that fails belongs to the Push that
    // needs more room.
    EngineFailAllocation(1);
    EXPECT_EQ(full.Push(v), 0);
    EngineFailAllocation(0);
    EXPECT_EQ(full.count, 128);
    EXPECT_EQ(full.capacity, 128);
    EXPECT_STREQ(full.atoms[127].value.string, "top");
}

TEST_F(ScriptObjects, AValueOnTheStackKeepsItsObjectAcrossAPass) {
    ScriptStack stack;
    {
        ScriptAtom o;
        ASSERT_TRUE(o.NewObject(P(), -1));
        o.value.object->SetSlot("self", o, 0, 0);  // a cycle: only a collection could free it
        ASSERT_TRUE(stack.Push(o));
    }
    player->table.Mark();
    // The stack marks its own atoms as roots, in the same place between Mark and Sweep as
    // GCMarkAtoms. Without it the cycle would be swept while the stack still points to it.
    stack.MarkRoots();
    player->table.Sweep();
    ASSERT_EQ(player->table.count, 1);
    // One reference from the stack and one from the object's own slot.
    EXPECT_EQ(stack.atoms[0].value.object->refCount, 2);
    EXPECT_NE(stack.atoms[0].value.object->FindVariable("self"), nullptr);
    // Removes the stack's reference only. The self-reference keeps the object until the next pass,
    // which now finds no root for it.
    stack.Clear();
    player->table.Mark();
    player->table.Sweep();
    EXPECT_EQ(player->table.count, 0);
}

// ---- Allocation failures ----

TEST_F(ScriptObjects, AllocationFailuresChangeNothing) {
    ScriptAtom arr;
    ASSERT_TRUE(arr.NewObject(P(), 0));
    ScriptObject* a = arr.value.object;
    ScriptAtom v;
    v.SetString(const_cast<char*>("value"), 1);
    for (int nth = 1; nth < 12; ++nth) {
        // NewObject: undefined, nothing in the table.
        {
            ScriptAtom o;
            // Makes the nth allocation from here on fail, and 0 turns this off again. The pair
            // encloses a single call, so what the checks themselves allocate isn't affected.
            EngineFailAllocation(nth);
            const int ok = o.NewObject(P(), 0);
            EngineFailAllocation(0);
            if (!ok) {
                EXPECT_EQ(o.kind, kVYAtomUndefined);
                // The one object left is the array made at the start of the test.
                EXPECT_EQ(player->table.count, 1);
            }
        }
        // SetSlot of a new element: refused, the length and slots kept.
        const std::string before = Names(a);
        EngineFailAllocation(nth);
        const int ok = a->SetSlot("3", v, 0, 0);
        EngineFailAllocation(0);
        if (!ok) {
            EXPECT_EQ(Names(a), before) << nth;
            EXPECT_EQ(a->length, 0) << nth;
            EXPECT_EQ(Num(a, "length"), 0) << nth;
        } else {
            // When nth is beyond what the call allocates, the element is stored. It's removed
            // again so that the next round starts from an empty array.
            a->SetLength(0, 1);
        }
        // Copy of a string: the destination becomes undefined (the Part's rule), nothing leaks.
        ScriptAtom d;
        d.SetNumber(4);
        EngineFailAllocation(nth);
        d.Copy(v, 0);
        EngineFailAllocation(0);
        EXPECT_TRUE(d.kind == kVYAtomString || d.kind == kVYAtomUndefined);
        // A pool without memory has no data.
        const unsigned char bytes[] = {1, 0, 'a', 0};
        EngineFailAllocation(nth);
        ConstantPool pool(bytes, sizeof bytes);
        EngineFailAllocation(0);
        EXPECT_TRUE(pool.GetAt(0) == nullptr || std::strcmp(pool.GetAt(0), "a") == 0);
    }
}

// Each allocation of an operation fails in turn (the 1st, the 2nd, ... until the operation goes
// through): every failure leaves the state as it was before the call.
TEST_F(ScriptObjects, EachAllocationOfAnOperationFailsInTurn) {
    struct Op {
        const char* what;
        // Runs the operation under the failure and checks the state: true when it went through.
        bool (*run)(FakePlayer* fake, long nth);
    };
    static const Op ops[] = {
        {"NewObject of an array: undefined, nothing in the table",
         [](FakePlayer* fake, long nth) {
             const int before = fake->table.count;
             ScriptAtom o;
             EngineFailAllocation(nth);
             const int ok = o.NewObject(AsPlayer(fake), 0);
             EngineFailAllocation(0);
             if (ok) {
                 EXPECT_EQ(o.kind, kVYAtomObject);
                 EXPECT_EQ(fake->table.count, before + 1);
                 EXPECT_EQ(Num(o.value.object, "length"), 0);
                 return true;
             }
             EXPECT_EQ(o.kind, kVYAtomUndefined);
             EXPECT_EQ(fake->table.count, before);
             return false;
         }},
        {"SetSlot of a new name: no slot",
         [](FakePlayer* fake, long nth) {
             ScriptAtom o;
             EXPECT_TRUE(o.NewObject(AsPlayer(fake), -1));
             ScriptAtom v;
             v.SetString(const_cast<char*>("text"), 1);
             EngineFailAllocation(nth);
             const int ok = o.value.object->SetSlot("name", v, 0, 0);
             EngineFailAllocation(0);
             ScriptAtom* got = o.value.object->FindVariable("name");
             // A wrong value after a reported success counts as not having gone through. The loop
             // below then runs to its limit and the test fails there.
             if (ok) return got && got->kind == kVYAtomString && std::strcmp(got->value.string, "text") == 0;
             EXPECT_EQ(got, nullptr);
             EXPECT_EQ(Names(o.value.object), "");
             return false;
         }},
        {"SetSlot over an existing slot: the old value kept",
         [](FakePlayer* fake, long nth) {
             ScriptAtom o;
             EXPECT_TRUE(o.NewObject(AsPlayer(fake), -1));
             // Made before the failure is armed, so the slot exists and only its replacement can
             // fail.
             o.value.object->SetNumber("name", 1, 0);
             ScriptAtom v;
             v.SetString(const_cast<char*>("text"), 1);
             EngineFailAllocation(nth);
             const int ok = o.value.object->SetSlot("name", v, 0, 0);
             EngineFailAllocation(0);
             if (ok) return true;
             EXPECT_EQ(Num(o.value.object, "name"), 1);
             EXPECT_EQ(Names(o.value.object), "name ");
             return false;
         }},
        {"SetSlot of element 3 of an empty array: no element, length 0",
         [](FakePlayer* fake, long nth) {
             ScriptAtom o;
             EXPECT_TRUE(o.NewObject(AsPlayer(fake), 0));
             ScriptAtom v;
             v.SetNumber(7);
             EngineFailAllocation(nth);
             const int ok = o.value.object->SetSlot("3", v, 0, 0);
             EngineFailAllocation(0);
             if (ok) {
                 // Element 3 makes the length 4, and the slot has to agree with the field. On
                 // failure both stay at 0, even if the element itself had already been allocated.
                 EXPECT_EQ(o.value.object->length, 4);
                 EXPECT_EQ(Num(o.value.object, "length"), 4);
                 return true;
             }
             EXPECT_EQ(o.value.object->FindVariable("3"), nullptr);
             EXPECT_EQ(o.value.object->length, 0);
             EXPECT_EQ(Num(o.value.object, "length"), 0);
             return false;
         }},
        {"Copy of a string: the destination undefined",
         [](FakePlayer*, long nth) {
             ScriptAtom src;
             src.SetString(const_cast<char*>("text"), 1);
             ScriptAtom d;
             d.SetNumber(4);
             EngineFailAllocation(nth);
             d.Copy(src, 0);
             EngineFailAllocation(0);
             if (d.kind == kVYAtomString) return std::strcmp(d.value.string, "text") == 0;
             EXPECT_EQ(d.kind, kVYAtomUndefined);
             return false;
         }},
        {"ConstantPool: no data, no strings",
         [](FakePlayer*, long nth) {
             const unsigned char bytes[] = {2, 0, 'a', 0, 'b', 0};
             EngineFailAllocation(nth);
             ConstantPool pool(bytes, sizeof bytes);
             EngineFailAllocation(0);
             if (pool.GetAt(0)) {
                 EXPECT_STREQ(pool.GetAt(0), "a");
                 EXPECT_STREQ(pool.GetAt(1), "b");
                 return true;
             }
             // A failure partway must not leave half a pool: the data, the index and the count are
             // all empty together.
             EXPECT_EQ(pool.data, nullptr);
             EXPECT_EQ(pool.strings, nullptr);
             EXPECT_EQ(pool.count, 0);
             EXPECT_EQ(pool.GetAt(1), nullptr);
             return false;
         }},
        {"the stack's first growth: empty, no array",
         [](FakePlayer*, long nth) {
             // A new stack has no array, so its first Push allocates one of 128 cells as well as
             // the copy of the string.
             ScriptStack stack;
             ScriptAtom v;
             v.SetString(const_cast<char*>("text"), 1);
             EngineFailAllocation(nth);
             const int ok = stack.Push(v);
             EngineFailAllocation(0);
             if (ok) return stack.count == 1 && stack.capacity == 128;
             EXPECT_EQ(stack.count, 0);
             EXPECT_EQ(stack.capacity, 0);
             return false;
         }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        long failures = 0;
        long nth = 1;
        for (; nth < 32; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            // The first nth that goes through is larger than the number of allocations the
            // operation makes, so every one of them has failed once by then.
            if (op.run(player, nth)) break;
            ++failures;
        }
        // The limit ends the loop when an operation never succeeds. Reaching it means an error and
        // not a long operation.
        EXPECT_LT(nth, 32) << "never went through";
        // An operation that passes on the first try never met the failure, so its checks of the
        // failed state would not have run.
        EXPECT_GT(failures, 0) << "no allocation to fail";
    }
}

}  // namespace
}  // namespace flash
