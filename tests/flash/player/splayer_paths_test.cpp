// Target paths, variable paths in both syntaxes, canonical names and the prototype walks, over a
// headless player's small clip tree.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_clock.h"
#include "flash/script/action_run.h"
#include "tests/flash/player/splayer_test_player.h"

namespace flash {
namespace {

// These tests check how a player names its clips and how it finds variables again from such names.
// SetUp builds a fresh clip tree and TearDown destroys it, after which the engine's count of live
// strings must be back where it began, so a string a player call hands out has to be freed, as
// Take and Str do. Naming goes from a clip to a text, while reading goes from a text through
// clips, levels and prototypes to a value. Both share state kept on the objects: cached target
// paths and the canonical name in a variable's origin.
class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the player exists, so that strings made in its constructor have to be
        // gone too when TearDown compares after the delete.
        strings = EngineLiveStrings();
        p = new TestPlayer;
    }
    void TearDown() override {
        delete p;
        EXPECT_EQ(EngineLiveStrings(), strings) << "strings leaked";
    }
    TestPlayer* p = nullptr;
    long strings = 0;
};

TEST_F(Paths, TargetPathsInBothForms) {
    struct Case {
        // A pointer to member, since the clips belong to a player made anew for each test; the row
        // picks the clip from the current player at run time.
        SObject* TestPlayer::*clip;
        const char* slash;
        const char* dot;
    };
    const Case cases[] = {
        {&TestPlayer::a, "/a", "_level0.a"},
        {&TestPlayer::b, "/a/b", "_level0.a.b"},
        {&TestPlayer::unnamed, "/a/?", "_level0.a.?"},
        {&TestPlayer::a2, "_level2/a", "_level2.a"},
    };
    for (const Case& c : cases) {
        ScriptThread* t = (p->*c.clip)->thread;
        EXPECT_EQ(p->Take(p->GetTargetPath(t, '/')), c.slash);
        EXPECT_EQ(p->Take(p->GetTargetPath(t, '.')), c.dot);
    }
    // Level 0 is the root of slash paths and so is a bare "/", while another level keeps its name
    // even in that form, as "_level2" below shows.
    EXPECT_EQ(p->Take(p->GetTargetPath(p->level0, '/')), "/");
    EXPECT_EQ(p->Take(p->GetTargetPath(p->level0, '.')), "_level0");
    EXPECT_EQ(p->Take(p->GetTargetPath(p->level2, '/')), "_level2");
    // No thread gives a null pointer and not an empty string, so there is nothing to free.
    EXPECT_EQ(p->GetTargetPath(nullptr, '/'), nullptr);
    // A timeline without a root object.
    ScriptThread* bare = p->OpenLayer(5, 0);
    EXPECT_EQ(p->Take(p->GetTargetPath(bare, '/')), "_level5");
    EXPECT_EQ(p->Take(p->GetTargetPath(bare, '.')), "_level5");
}

TEST_F(Paths, TheCachedPathGoesWithFreeTargetCache) {
    EXPECT_EQ(p->Take(p->GetTargetPath(p->b->thread, '/')), "/a/b");
    // The name is exchanged behind the cache's back: writing the field drops no cached path. The
    // old string must be freed and the new one made by CreateStr to keep the string count even.
    FreeStr(p->a->name);
    p->a->name = CreateStr("z");
    EXPECT_EQ(p->Take(p->GetTargetPath(p->b->thread, '/')), "/a/b") << "the cache answers";
    p->SetVariable(p->b->thread, "x", "1", 1);
    ASSERT_NE(p->Obj(p->b)->FindVariable("x")->origin, nullptr);
    // Called on a, yet checked on b: a's name is part of every path below it, so the call has to
    // reach the descendants and their variables' origins.
    FreeTargetCache(p->a);
    EXPECT_EQ(p->Take(p->GetTargetPath(p->b->thread, '/')), "/z/b");
    EXPECT_EQ(p->Take(p->GetTargetPath(p->b->thread, '.')), "_level0.z.b");
    EXPECT_EQ(p->Obj(p->b)->FindVariable("x")->origin, nullptr) << "canonical names dropped too";
}

TEST_F(Paths, LastDelimiterInBothModes) {
    struct Case {
        const char* name;
        int compat;
        int at;  // -1: none
    };
    // A colon counts in both modes. A dot counts in mode 0, but in mode 1 only before scroll or
    // MaxScroll: "text1.scroll" gives 5 and "text1.other" gives none.
    const Case cases[] = {
        {"a.b:x", 1, 3}, {"a.b:x", 0, 3}, {"a.b.x", 0, 3}, {"a.b.x", 1, -1},
        {"text1.scroll", 1, 5}, {"text1.MaxScroll", 1, 5}, {"text1.other", 1, -1}, {"text1.other", 0, 5},
        {"x", 0, -1},
    };
    for (const Case& c : cases) {
        p->InContext(c.compat, [&] {
            // The result points into c.name, so the subtraction below gives an index and nothing
            // is freed.
            const char* d = p->LastDelimiter(c.name);
            EXPECT_EQ(d ? static_cast<int>(d - c.name) : -1, c.at) << c.name << " compat " << c.compat;
        });
    }
}

TEST_F(Paths, VariablePathsInBothModes) {
    // Each x holds a different text, so the value read tells which clip a path reached.
    p->Obj(p->a)->SetVariable("x", "ax", 0);
    p->Obj(p->b)->SetVariable("x", "bx", 0);
    p->level0->object->SetVariable("x", "rootx", 0);
    p->level0->object->SetVariable("s", "a", 0);  // a string naming a clip does not navigate
    p->a2->thread->object->SetVariable("x", "l2x", 0);
    struct Case {
        const char* path;
        SObject* TestPlayer::*from;  // null: level 0
        const char* strict;          // outside compatibility mode
        const char* compat;          // SWF-4 frame actions
    };
    // With compat 1 dots do not lead through clips, so "a.b.x" finds nothing while "a/b:x" still
    // does. "../x" from b steps up to a and reads "ax". A path that ends at a clip, such as
    // "/a/b", yields the clip itself only in strict mode. "_flash2" is read as another spelling of
    // "_level2".
    const Case cases[] = {
        {"a.b:x", nullptr, "string:bx", "<none>"},
        {"a.b.x", nullptr, "string:bx", "<none>"},
        {"a/b:x", nullptr, "string:bx", "string:bx"},
        {"/a/b:x", nullptr, "string:bx", "string:bx"},
        {"../x", &TestPlayer::b, "string:ax", "string:ax"},
        {"_parent.x", &TestPlayer::b, "string:ax", "<none>"},
        {"_root.a.x", &TestPlayer::b, "string:ax", "<none>"},
        {"/:x", &TestPlayer::b, "string:rootx", "string:rootx"},
        {"_level2/a:x", nullptr, "string:l2x", "string:l2x"},
        {"_level2.a.x", nullptr, "string:l2x", "<none>"},
        {"_flash2/a:x", nullptr, "string:l2x", "string:l2x"},
        {"_flash0:x", &TestPlayer::b, "string:rootx", "string:rootx"},
        {"_level3/a:x", nullptr, "<none>", "<none>"},
        {"s.x", nullptr, "<none>", "<none>"},
        {"/a/b", nullptr, "movieclip:_level0.a.b", "<none>"},
        {"/", nullptr, "movieclip:_level0", "<none>"},
        {"_level0:x", nullptr, "string:rootx", "string:rootx"},
    };
    for (const Case& c : cases) {
        for (int compat = 0; compat < 2; ++compat) {
            p->InContext(compat, [&] {
                ScriptThread* from = c.from ? (p->*c.from)->thread : nullptr;
                EXPECT_EQ(p->Read(c.path, from), compat ? c.compat : c.strict) << c.path << " compat " << compat;
            });
        }
    }
}

TEST_F(Paths, NamesOfAClipAndLevelsInGetVariable) {
    ScriptAtom v;
    ScriptObject* b = p->Obj(p->b);
    ASSERT_TRUE(p->GetVariable(b, "_parent", v));
    EXPECT_EQ(p->Str(v), "_level0.a");
    ASSERT_TRUE(p->GetVariable(b, "_root", v));
    EXPECT_EQ(p->Str(v), "_level0");
    ASSERT_TRUE(p->GetVariable(p->Obj(p->a), "b", v));
    EXPECT_EQ(std::string(v.TypeOf()), "movieclip");
    ASSERT_TRUE(p->GetVariable(b, "_level2", v));
    EXPECT_EQ(p->Str(v), "_level2");
    // _level3 without a layer 3: 0 at once, before any prototype is searched.
    ScriptAtom proto;
    proto.NewObject(p, -1);
    proto.value.object->SetVariable("_level3", "from the prototype", 0);
    // The prototype does hold a "_level3", so a search that went on to it would succeed and the
    // next check would fail.
    b->SetSlot("__proto__", proto, 0, 0);
    EXPECT_FALSE(p->GetVariable(b, "_level3", v));
    EXPECT_TRUE(p->GetVariable(b, "_level3x", v) == 0);
}

TEST_F(Paths, SegmentsOfAtMost127Bytes) {
    // The two lengths lie on either side of the segment limit; 10 + len also gives the clips
    // different depths, 137 and 138.
    for (int len : {127, 128}) {
        const std::string name(static_cast<size_t>(len), 'n');
        SObject* c = p->PlaceObject(p->level0->rootObject, 10 + len, name.c_str(), kVYCharSprite);
        c->thread->object->SetVariable("x", "long", 0);
        // The 128-byte name is read as a 127-byte segment and a one-byte one: no such clip.
        EXPECT_EQ(p->Read((name + ".x").c_str()), len == 127 ? "string:long" : "<none>") << len;
        // Placed after the first read, which must not find it. Its 127-letter name and the child
        // "n" together spell the 128-letter name, so the second read reaches rest by way of cut.
        SObject* cut = p->PlaceObject(p->level0->rootObject, 500, name.substr(0, 127).c_str(), kVYCharSprite);
        SObject* rest = p->PlaceObject(cut, 1, "n", kVYCharSprite);
        rest->thread->object->SetVariable("x", "rest", 0);
        if (len == 128) {
            EXPECT_EQ(p->Read((name + ".x").c_str()), "string:rest");
        }
        // Without this the first pass would leave a 127-letter clip with a child "n" behind, and
        // the first read of the second pass would give "string:rest" instead of nothing.
        p->RemoveObject(cut);
        p->RemoveObject(c);
    }
}

TEST_F(Paths, CanonicalNames) {
    struct Case {
        SObject* TestPlayer::*from;
        const char* name;
        const char* canonical;
    };
    // The form is level, slash path, colon, variable. On level 0 itself the path is empty, which
    // gives "_level0/:x"; "../x" from b drops one step and gives "_level0/a:x".
    const Case cases[] = {
        {nullptr, "x", "_level0/:x"},
        {&TestPlayer::b, "x", "_level0/a/b:x"},
        {nullptr, "a/b:x", "_level0/a/b:x"},
        {nullptr, "a.b.x", "_level0/a/b:x"},
        {&TestPlayer::b, "../x", "_level0/a:x"},
        {&TestPlayer::a2, "x", "_level2/a:x"},
        {nullptr, "missing/y:x", "_level0/missing/y:x"},   // built from the text alone
        {&TestPlayer::b, "_level4/c:x", "_level4/c:x"},
        {&TestPlayer::b, "/q:x", "_level0/q:x"},
    };
    for (const Case& c : cases) {
        ScriptThread* t = c.from ? (p->*c.from)->thread : nullptr;
        EXPECT_EQ(p->Take(p->CanonicalizeVariableName(t, c.name)), c.canonical) << c.name;
    }
    EXPECT_EQ(p->Take(p->CanonicalizeVariableName2(p->b->thread, "_parent.x")), "_level0/a:x");
}

TEST_F(Paths, SetObjectProtoAndTheMovieClipPrototype) {
    ScriptAtom ctor, proto;
    ctor.NewObject(p, -1);
    proto.NewObject(p, -1);
    // Only this prototype has "play", so finding it through b shows that the link was made.
    proto.value.object->SetVariable("play", "a method", 0);
    ctor.value.object->SetSlot("prototype", proto, 0, 0);
    p->GlobalObject()->SetSlot("MovieClip", ctor, 0, 0);
    ScriptAtom v;
    // A clip's object without "__proto__" is given the MovieClip prototype first.
    ASSERT_TRUE(p->GetVariable(p->Obj(p->b), "play", v));
    EXPECT_EQ(p->Str(v), "a method");
    // The lookup leaves its mark on b's own object: both "__proto__" and "constructor" are now
    // slots there, each with flags 3.
    ScriptVariable* slot = p->Obj(p->b)->FindSlot("__proto__");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->flags, 3);
    EXPECT_EQ(p->Obj(p->b)->FindSlot("constructor")->flags, 3);
}

TEST_F(Paths, EnumerationAndPrototypeCycles) {
    ScriptAtom o1, o2;
    o1.NewObject(p, -1);
    o2.NewObject(p, -1);
    o1.value.object->SetVariable("x", "1", 0);
    o1.value.object->SetVariable("hidden", "1", 0);
    o1.value.object->FindSlot("hidden")->flags = kVYSlotDontEnum;
    o2.value.object->SetVariable("x", "2", 0);
    o2.value.object->SetVariable("y", "2", 0);
    o1.value.object->SetSlot("__proto__", o2, 0, kVYSlotDontEnum);
    EnumerateVariables(p, o1.value.object);
    std::string names;
    ScriptAtom v;
    while (p->stack.Pop(v)) names = p->Str(v) + " " + names;
    EXPECT_EQ(names, "x x y ");
    // a.__proto__ = b; b.__proto__ = a: reading a missing name and enumerating both end.
    o2.value.object->SetSlot("__proto__", o1, 0, kVYSlotDontEnum);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(p->GetVariable(o1.value.object, "missing", v));
    EnumerateVariables(p, o1.value.object);
    // The same three names as before the cycle: coming back to o1 does not list it a second time.
    EXPECT_EQ(p->stack.count, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    p->stack.Clear();
    // With the cycle open again, reference counts alone can free both objects when the atoms go
    // out of scope.
    o2.value.object->DeleteSlot("__proto__");
}

TEST_F(Paths, PrimitivesAreNavigatedThroughTheirWrappers) {
    p->level0->object->SetVariable("s", "text", 0);
    // The string is wrapped by the test's String native, which stores its argument under "value";
    // that is where the text is read back.
    ScriptObject* o = p->FindScriptObject(p->level0->object, "s", 0);
    ASSERT_NE(o, nullptr);
    ScriptAtom* value = o->FindVariable("value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(p->Str(*value), "text");
    // The slot got its canonical name, which its wrapper carries.
    ScriptVariable* slot = p->level0->object->FindSlot("s");
    ASSERT_NE(slot->value.origin, nullptr);
    EXPECT_STREQ(slot->value.origin, "_level0/:s");
    EXPECT_STREQ(o->origin, "_level0/:s");
    EXPECT_EQ(p->FindScriptObject(p->level0->object, "s", 2), nullptr) << "clips only";
    // A movie-clip value is resolved from level 0.
    ScriptAtom clip;
    // A clip value carries a path and not a pointer, so finding it means resolving "_level0.a.b"
    // to b's object.
    clip.SetMovieClip(const_cast<char*>("_level0.a.b"), 1);
    p->level0->object->SetSlot("m", clip, 0, 0);
    EXPECT_EQ(p->FindScriptObject(p->level0->object, "m", 0), p->Obj(p->b));
}

TEST_F(Paths, RenameTextFieldsVisitsChildrenFirst) {
    RecordingEditText e1, e2;
    SObject* t1 = p->PlaceObject(p->b, 3, "t1", kVYCharEditText);
    SObject* t2 = p->PlaceObject(p->a, 9, "t2", kVYCharEditText);
    t1->editText = &e1;
    t2->editText = &e2;
    // A deep chain of sprites: the walk holds no machine stack per level.
    SObject* deep = p->a;
    for (int i = 0; i < 100000; ++i) deep = p->PlaceObject(deep, 20, "d", kVYCharSprite);
    RenameTextFields(p->a);
    FreeTargetCache(p->a);
    // The player's own collection, from all its roots, made due at once; a first one takes what
    // the class library left behind (when the library could be loaded).
    const auto collect = [this] {
        // GC goes by the time since the last collection, so the stamp is set one unit further back
        // than the interval.
        p->lastCollectTime = GetTime() - kVYCollectIntervalUnits - 1;
        p->GC();
    };
    collect();
    // An object held only by the deepest clip's variable survives a collection, and one held by
    // nothing does not.
    ScriptAtom kept, lost;
    kept.NewObject(p, -1);
    lost.NewObject(p, -1);
    deep->thread->object->SetSlot("o", kept, 0, 0);
    lost.value.object->SetSlot("self", lost, 0, 0);  // a cycle only the collector frees
    // A bare address for the comparison at the end; it holds no reference and so does not keep the
    // object alive.
    ScriptObject* keptObj = kept.value.object;
    // Both locals must let go first. Afterwards kept's object hangs on the deepest clip alone and
    // lost's object on itself alone.
    kept.Reset();
    lost.Reset();
    const int before = p->objectTable.count;
    collect();
    // Exactly one object fewer: the self-referring one went, and marking got down through 100000
    // nested clips to the other.
    EXPECT_EQ(p->objectTable.count, before - 1);
    EXPECT_EQ(deep->thread->object->FindVariable("o")->value.object, keptObj);
    EXPECT_EQ(e1.log.size(), 1u);
    EXPECT_EQ(e2.log.size(), 1u);
    // The player's destructor takes the chain apart without recursion.
}

}  // namespace
}  // namespace flash
