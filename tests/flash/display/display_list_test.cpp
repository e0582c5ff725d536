// The display list: placement, moves, swaps, removal with unload handlers, the hold of a rebuilt
// timeline, the camera, and the dirty rectangles. display.swf (the fixture kit's, read back by
// yaswfp) stepped on the headless player gives the same tree as the recording display does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "flash/bits/bit_buffer.h"
#include "flash/core/engine_strings.h"
#include "host/memory/memory.h"
#include "tests/flash/display/display_fixtures.h"

namespace flash {
namespace {

using testing::Join;
using testing::ReadDisplayFile;
using testing::Stage;

FlashPlaceInfo Info(int depth, int type, uint16_t id = 1, const char* name = nullptr) {
    FlashPlaceInfo i;
    i.depth = depth;
    i.flags = kVYPlaceCharacter | kVYPlaceMatrix;
    i.character = id;
    i.characterType = type;
    i.name = name;
    return i;
}

// A list on a player with no movie: objects go under a holder of their own.
struct Bare {
    Bare() : display(&player) { holder = display.PlaceObject(&player.displayRoot, Info(1000, 0)); }
    HeadlessPlayer player;
    DisplayList display;
    SObject* holder = nullptr;
    SObject* root() { return holder; }
};

std::vector<int> Depths(const SObject* parent) {
    std::vector<int> out;
    for (const SObject* c = parent->firstChild; c; c = c->next) out.push_back(c->depth);
    return out;
}

TEST(FlashDisplayList, Construction) {
    Bare b;
    DisplayList& d = b.display;
    EXPECT_EQ(b.player.display, &d);
    EXPECT_TRUE(MatrixIsIdentity(&d.camera));
    EXPECT_EQ(d.showFocusRect, 1);
    EXPECT_EQ(d.backgroundColor.all, 0xFFFFFFFFu);
    EXPECT_EQ(d.savedBackgroundColor.all, 0xFFFFFFFFu);
    EXPECT_EQ(d.backgroundPriority, 0);
    EXPECT_EQ(d.devViewRect.xmax, 2000);
    EXPECT_EQ(d.devViewRect.ymax, 2000);
    // 600 edges a chunk, as many as a chunk's 32,000 bytes hold.
    EXPECT_EQ(d.edgeAlloc.itemsPerChunk, std::min(600, kVYChunkBytes / d.edgeAlloc.slotSize));
    EXPECT_EQ(d.edgeAlloc.tag, 0x22222222u);
    EXPECT_EQ(d.objectAlloc.itemsPerChunk, 32);
    EXPECT_EQ(d.objectAlloc.tag, 0x55555555u);
    EXPECT_EQ(d.colorAlloc.itemsPerChunk, 64);
    EXPECT_EQ(d.colorAlloc.tag, 0x44444444u);
    EXPECT_EQ(d.dirtyCount, 0);
}

// The placement cases, each on a fresh list.
TEST(FlashDisplayList, PlacementCases) {
    {
        SCOPED_TRACE("two objects at one depth: both kept, the newer first");
        Bare b;
        SObject* first = b.display.PlaceObject(b.root(), Info(3, 0));
        SObject* second = b.display.PlaceObject(b.root(), Info(3, 0, 2));
        b.display.PlaceObject(b.root(), Info(1, 0));
        b.display.PlaceObject(b.root(), Info(5, 0));
        EXPECT_EQ(Depths(b.root()), (std::vector<int>{1, 3, 3, 5}));
        EXPECT_EQ(b.root()->firstChild->next, second);
        EXPECT_EQ(second->next, first);
    }
    {
        SCOPED_TRACE("generated names: sprites and buttons counted together, shapes unnamed");
        Bare b;
        SObject* s1 = b.display.PlaceObject(b.root(), Info(1, kVYCharSprite));
        SObject* shape = b.display.PlaceObject(b.root(), Info(2, 0));
        SObject* button = b.display.PlaceObject(b.root(), Info(3, kVYCharButton));
        SObject* named = b.display.PlaceObject(b.root(), Info(4, kVYCharSprite, 1, "given"));
        SObject* s3 = b.display.PlaceObject(b.root(), Info(5, kVYCharSprite));
        ASSERT_TRUE(s1 && shape && button && named && s3);
        EXPECT_STREQ(s1->name, "instance1");
        EXPECT_EQ(shape->name, nullptr);
        EXPECT_STREQ(button->name, "instance2");
        EXPECT_STREQ(named->name, "given");
        EXPECT_STREQ(s3->name, "instance3");
        EXPECT_EQ(b.display.instanceCount, 3);
        // A sprite gets a timeline of its own, on the list's chain.
        ASSERT_NE(s1->thread, nullptr);
        EXPECT_EQ(s1->thread->rootObject, s1);
        int chained = 0;
        for (ScriptThread* t = b.display.threads; t; t = t->nextThread) chained += t == s1->thread || t == s3->thread;
        EXPECT_EQ(chained, 2);
    }
    {
        SCOPED_TRACE("clip depth only with its flag");
        Bare b;
        FlashPlaceInfo i = Info(1, 0);
        i.clipDepth = 9;
        EXPECT_EQ(b.display.PlaceObject(b.root(), i)->clipDepth, 0);
        i.depth = 2;
        i.flags |= kVYPlaceClipDepth;
        EXPECT_EQ(b.display.PlaceObject(b.root(), i)->clipDepth, 9);
    }
}

TEST(FlashDisplayList, MoveCases) {
    const MATRIX moved{0x20000, 0, 0, 0x20000, 40, 60};
    struct Case {
        const char* what;
        int oldType;
        int newType;
        int scripted;
        bool characterTaken;
        bool moves;
    } cases[] = {
        {"shape to shape", 0, 0, 0, true, true},
        {"sprite keeps its character", kVYCharSprite, 0, 0, false, true},
        {"button keeps its character", kVYCharButton, 0, 0, false, true},
        {"a shape does not become a sprite", 0, kVYCharSprite, 0, false, true},
        {"a scripted object ignores the timeline", 0, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bare b;
        FlashPlaceInfo p = Info(4, c.oldType, 7);
        p.scripted = c.scripted;
        SObject* o = b.display.PlaceObject(b.root(), p);
        ASSERT_NE(o, nullptr);
        FlashPlaceInfo m = Info(4, c.newType, 8);
        m.flags = kVYPlaceMove | kVYPlaceCharacter | kVYPlaceMatrix | kVYPlaceColorTransform | kVYPlaceRatio;
        m.matrix = moved;
        m.identityColorTransform = 0;
        m.cxform.Clear();
        m.cxform.redMul = 128;
        m.ratio = 77;
        SObject* r = b.display.MoveObjectAt(b.root(), m);
        EXPECT_EQ(r, c.scripted ? nullptr : o);
        EXPECT_EQ(o->characterId, c.characterTaken ? 8 : 7);
        EXPECT_EQ(MatrixEqual(&o->matrix, &moved, 0) != 0, c.moves);
        EXPECT_EQ(o->ratio, c.moves ? 77 : 0);
        EXPECT_EQ(o->cxform.redMul, c.moves ? 128 : 256);
    }
    Bare b;
    EXPECT_EQ(b.display.MoveObjectAt(b.root(), Info(9, 0)), nullptr);  // an empty depth
}

TEST(FlashDisplayList, SwapCases) {
    Bare b;
    SObject* p1 = b.display.PlaceObject(b.root(), Info(1, 0));
    SObject* p2 = b.display.PlaceObject(b.root(), Info(2, 0));
    SObject* a = b.display.PlaceObject(p1, Info(10, 0));
    SObject* x = b.display.PlaceObject(p1, Info(20, 0));
    SObject* c = b.display.PlaceObject(p2, Info(30, 0));
    // Neighbours in one list.
    b.display.SwapObjects(p1, 10, p1, 20);
    EXPECT_EQ(p1->firstChild, x);
    EXPECT_EQ(x->depth, 10);
    EXPECT_EQ(a->depth, 20);
    // Across parents: each takes the other's place.
    b.display.SwapObjects(p1, 20, p2, 30);
    EXPECT_EQ(a->parent, p2);
    EXPECT_EQ(a->depth, 30);
    EXPECT_EQ(c->parent, p1);
    EXPECT_EQ(c->depth, 20);
    EXPECT_EQ(Depths(p1), (std::vector<int>{10, 20}));
    // To an empty depth: moved there, sorted.
    b.display.SwapObjects(p1, 10, p1, 25);
    EXPECT_EQ(Depths(p1), (std::vector<int>{20, 25}));
    // Nothing: equal depths, a missing first object, a null parent.
    b.display.SwapObjects(p1, 20, p1, 20);
    b.display.SwapObjects(p1, 99, p1, 5);
    b.display.SwapObjects(nullptr, 20, p1, 5);
    EXPECT_EQ(Depths(p1), (std::vector<int>{20, 25}));
    // The unloaded form: the complemented depth, sorted below the rest.
    b.display.MoveUnloadedObject(p1, x);
    EXPECT_EQ(p1->firstChild, x);
    EXPECT_EQ(x->depth, ~25);
}

// The trees of the kit's movies after every frame stepped, the display list's against the recording
// display's (generated names and the buttons' records are the list's own). The two differ where the
// list keeps two objects placed at one depth (kit-placement.swf) and where a rebuild's hold
// merges a sprite waiting for its unload handlers with the same sprite removed again in the
// rebuild (the recording display keeps both): BackwardSeekKeepsSpritesAndHighDepths covers those.
std::vector<std::string> Comparable(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    int buttonIndent = -1;
    for (const std::string& l : lines) {
        const int indent = static_cast<int>(l.find_first_not_of(' '));
        if (buttonIndent >= 0 && indent > buttonIndent) continue;
        buttonIndent = l.find(" kind 2 ") != std::string::npos ? indent : -1;
        out.push_back(std::regex_replace(l, std::regex("name instance[0-9]+ "), "name - "));
    }
    return out;
}

TEST(FlashDisplayList, TreesEqualTheRecordingDisplays) {
    for (const char* name : {"display.swf", "kit-actions.swf"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes =
            std::string(name) == "display.swf" ? ReadDisplayFile(name) : testing::ReadMovieFile(name);
        ASSERT_FALSE(bytes.empty());
        Stage ours(bytes);
        testing::RecordedStage theirs(bytes);
        const int n = static_cast<int>(ours.movie->frameCount);
        ASSERT_GE(n, 1);
        for (int f = 0; f < n; ++f) {
            ours.movie->DrawFrame(f, 0);
            theirs.movie->DrawFrame(f, 0);
            EXPECT_EQ(Join(Comparable(RecordingDisplay::Tree(ours.Root()))),
                      Join(Comparable(RecordingDisplay::Tree(theirs.movie->rootObject))))
                << "frame " << f;
        }
    }
}

TEST(FlashDisplayList, UnloadHandlerKeepsTheSpriteUntilRemoveUnloadedThreads) {
    Stage s(ReadDisplayFile("display.swf"));
    ASSERT_EQ(s.movie->DrawFrame(1, 0), 0);
    SObject* clip = s.At(1);
    ASSERT_NE(clip, nullptr);
    ASSERT_STREQ(clip->name, "clip");
    ScriptThread* t = clip->thread;
    // The load handler was queued at placement; one more block of the clip's joins it.
    static const unsigned char other[] = {0x06, 0x00};
    s.player.actionList.PushAction(other, other + sizeof other, t);
    // Frame 2 removes depth 1: the unload handler keeps it at ~1, still shown, marked unloading.
    ASSERT_EQ(s.movie->DrawFrame(2, 0), 0);
    EXPECT_EQ(s.At(1), nullptr);
    EXPECT_EQ(s.Root()->firstChild, clip);
    EXPECT_EQ(clip->depth, ~1);
    EXPECT_EQ(t->unloading, 1);
    EXPECT_EQ(s.display.unloadPending, 1);
    // The queue keeps the clip's load and unload blocks only.
    int kept = 0, cleared = 0;
    for (int i = 0; i < s.player.actionList.count; ++i) {
        const ActionEntry& e = s.player.actionList.entries[i];
        if (e.thread == t) {
            ++kept;
            EXPECT_TRUE(t->behaviors.IsLoadUnload(const_cast<unsigned char*>(e.code)));
        } else if (!e.code) {
            ++cleared;
        }
    }
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(cleared, 1);
    // A second removal does nothing.
    s.display.RemoveObject(s.Root(), ~1);
    EXPECT_EQ(s.Root()->firstChild, clip);
    s.display.RemoveUnloadedThreads();
    for (SObject* c = s.Root()->firstChild; c; c = c->next) EXPECT_GE(c->depth, 0);
    EXPECT_EQ(s.display.unloadPending, 0);
    EXPECT_EQ(s.display.forceRemove, 0);
    for (ScriptThread* x = s.display.threads; x; x = x->nextThread) EXPECT_NE(x, t);
}

// Placed objects live in the list's pool and go back there by every way out of the tree: the
// list's removals, a parent taking its children along, the player removing a subtree itself, a
// rebuild's hold dropping old objects.
TEST(FlashDisplayList, ObjectsGoBackToTheListsPool) {
    struct Case {
        const char* name;
        std::function<void(Bare&, SObject* parent)> remove;
        int64_t left;  // of the holder, the parent and its two children
    };
    const Case cases[] = {
        {"RemoveObject of a child", [](Bare& b, SObject* p) { b.display.RemoveObject(p, 2); }, 3},
        {"RemoveObject of the parent", [](Bare& b, SObject*) { b.display.RemoveObject(b.holder, 5); }, 1},
        {"the player removes the parent", [](Bare& b, SObject* p) { b.player.RemoveObject(p); }, 1},
        {"a hold drops what the rebuild did not place again",
         [](Bare& b, SObject* p) {
             b.display.BeginHold(p);
             ASSERT_NE(b.display.PlaceObject(p, Info(1, 0, 7)), nullptr);
             b.display.FinishHold(p);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bare b;
        SObject* parent = b.display.PlaceObject(b.holder, Info(5, kVYCharSprite, 9));
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(b.display.PlaceObject(parent, Info(1, 0, 2)), nullptr);
        ASSERT_NE(b.display.PlaceObject(parent, Info(2, 0, 3)), nullptr);
        EXPECT_EQ(testing::ItemsInUse(b.display.objectAlloc), 4);
        c.remove(b, parent);
        EXPECT_EQ(testing::ItemsInUse(b.display.objectAlloc), c.left);
    }
}

// With the pool's chunk full and the host refusing another, a placement places nothing: null,
// allocFailed raised, the depth still free and the tree as it was. With memory back it places.
TEST(FlashDisplayList, ExhaustedPoolPlacesNothing) {
    Bare b;
    for (int d = 1; d < kVYObjectsPerChunk; ++d) ASSERT_NE(b.display.PlaceObject(b.root(), Info(d, 0)), nullptr);
    ASSERT_EQ(testing::ItemsInUse(b.display.objectAlloc), kVYObjectsPerChunk);
    allocFailed.store(0);
    VYSetMemoryTestAnswers(1000, 1000, 1000);
    VYSetMemoryTestFailAbove(1000, 1000);
    for (int type : {0, static_cast<int>(kVYCharSprite), static_cast<int>(kVYCharButton)}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(b.display.PlaceObject(b.root(), Info(100, type)), nullptr);
        EXPECT_EQ(allocFailed.load(), 1);
        allocFailed.store(0);
    }
    VYResetMemoryTestHooks();
    EXPECT_EQ(static_cast<int>(Depths(b.root()).size()), kVYObjectsPerChunk - 1);
    EXPECT_EQ(b.display.threads, nullptr);
    EXPECT_EQ(b.display.instanceCount, 0);
    SObject* o = b.display.PlaceObject(b.root(), Info(100, 0));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->pool, &b.display.objectAlloc);
    EXPECT_EQ(allocFailed.load(), 0);
}

// Either may go first. The list going first frees what it placed, under the player's own level
// root too, and the player's references to those objects let go; the player's level roots stay.
// The player going first hands every object back to the list's pool before the list goes.
TEST(FlashDisplayList, ListAndPlayerGoInEitherOrder) {
    for (const bool listFirst : {true, false}) {
        SCOPED_TRACE(listFirst ? "list first" : "player first");
        auto player = std::make_unique<HeadlessPlayer>();
        auto display = std::make_unique<DisplayList>(player.get());
        SObject* level = player->Level0()->rootObject;
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->pool, nullptr);
        SObject* sprite = display->PlaceObject(level, Info(1, kVYCharSprite, 9));
        ASSERT_NE(sprite, nullptr);
        ASSERT_NE(sprite->thread, nullptr);
        SObject* child = display->PlaceObject(sprite, Info(1, kVYCharButton, 3));
        ASSERT_NE(child, nullptr);
        ASSERT_NE(display->PlaceObject(&player->displayRoot, Info(5, 0)), nullptr);
        player->focus.object = child;
        player->savedFocus.object = sprite;
        player->buttonOrder.object[2] = child;
        player->dragObject = sprite;
        display->button = child;
        display->BeginHold(sprite);  // a rebuild in progress
        EXPECT_EQ(testing::ItemsInUse(display->objectAlloc), 3);
        if (listFirst) {
            display.reset();
            EXPECT_EQ(player->display, nullptr);
            EXPECT_EQ(player->Level0()->rootObject, level);
            EXPECT_EQ(level->firstChild, nullptr);
            for (SObject* c = player->displayRoot.firstChild; c; c = c->next) EXPECT_EQ(c->pool, nullptr);
            EXPECT_EQ(player->focus.object, nullptr);
            EXPECT_EQ(player->savedFocus.object, nullptr);
            EXPECT_EQ(player->buttonOrder.object[2], nullptr);
            EXPECT_EQ(player->dragObject, nullptr);
            player.reset();
        } else {
            player.reset();
            EXPECT_EQ(testing::ItemsInUse(display->objectAlloc), 0);
            EXPECT_EQ(display->threads, nullptr);
            EXPECT_EQ(display->button, nullptr);
            display.reset();
        }
    }
}

TEST(FlashDisplayList, BackwardSeekKeepsSpritesAndHighDepths) {
    Stage s(ReadDisplayFile("display.swf"));
    ASSERT_EQ(s.movie->DrawFrame(3, 0), 0);
    SObject* sprite = s.At(4);  // moved in frame 2
    SObject* high = s.At(16384);
    SObject* shape = s.At(3);  // moved in frame 1: another transform at frame 0
    ASSERT_TRUE(sprite && high && shape);
    sprite->thread->currentFrame = 1;  // its own state
    s.movie->Seek(0);
    // The sprite of the same character and ratio survives with its state and takes the frame's
    // transform; the shape with another transform is placed afresh; 16384 is no timeline depth.
    EXPECT_EQ(s.At(4), sprite);
    EXPECT_EQ(sprite->thread->currentFrame, 1);
    EXPECT_EQ(sprite->matrix.tx, 500);
    EXPECT_EQ(s.At(16384), high);
    ASSERT_NE(s.At(3), nullptr);
    EXPECT_EQ(s.At(3)->matrix.tx, 1000);
    EXPECT_EQ(s.At(8), nullptr);
}

// A sprite that places itself in its first frame: the placements end 256 levels down, on the
// recording display too.
TEST(FlashDisplayList, SelfPlacingSpriteEndsAtTheNestingBound) {
    testing::MovieBytes mb;
    // DefineSprite 10 of one frame: PlaceObject2 of itself at depth 1.
    mb.Tag(39, {10, 0, 1, 0, 0x85, 0x06, 0x02, 1, 0, 10, 0, 0x40, 0x00, 0x00, 0x00});
    mb.Tag(26, {0x02, 1, 0, 10, 0});
    mb.Show();
    mb.End();
    Stage s(mb.Bytes());
    ASSERT_EQ(s.movie->DrawFrame(0, 0), 0);
    int levels = 0;
    for (SObject* o = s.At(1); o; o = o->firstChild) ++levels;
    EXPECT_GE(levels, kVYPlaceNestingMax - 2);
    EXPECT_LE(levels, kVYPlaceNestingMax);
    testing::RecordedStage theirs(mb.Bytes());
    ASSERT_EQ(theirs.movie->DrawFrame(0, 0), 0);
    int recorded = 0;
    for (SObject* o = SPlayer::ChildAt(theirs.movie->rootObject, 1); o; o = o->firstChild) ++recorded;
    EXPECT_EQ(recorded, levels);
}

// FreeCharacter of an id whose objects are on the display: they go (their drawn area redrawn),
// in every timeline, before the entry is freed; the next update never meets the freed entry. A
// sprite freeing its own id (its tags still running) leaves the entry and itself alone.
TEST(FlashDisplayList, FreeCharacterRemovesWhatWasPlacedFromIt) {
    testing::MovieBytes mb;
    mb.Tag(2, {1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0});  // shape 1
    // Sprite 3: shape 1 at depth 1. Sprite 4: FreeCharacter 4 in its frame.
    mb.Tag(39, {3, 0, 1, 0, 0x85, 0x06, 0x02, 1, 0, 1, 0, 0x40, 0x00, 0x00, 0x00});
    mb.Tag(39, {4, 0, 1, 0, 0xC2, 0x00, 4, 0, 0x40, 0x00, 0x00, 0x00});
    mb.Tag(26, {0x02, 1, 0, 1, 0});  // shape 1 at depth 1
    mb.Tag(26, {0x02, 2, 0, 3, 0});  // sprite 3 at depth 2
    mb.Tag(26, {0x02, 3, 0, 4, 0});  // sprite 4 at depth 3
    mb.Show();
    mb.Tag(3, {1, 0});
    mb.Show();
    mb.End();
    Stage s(mb.Bytes());
    CBitBuffer bits;
    ASSERT_TRUE(bits.CreateBits(32, nullptr, 48, 36));
    s.display.SetTheBits(&bits);
    s.display.SetCamera(SRECT{0, 48 * 20, 0, 36 * 20}, SRECT{0, 48, 0, 36}, 2, 2, 0);
    ASSERT_EQ(s.movie->DrawFrame(0, 0), 0);
    SObject* sprite = s.At(2);
    SObject* self = s.At(3);
    ASSERT_TRUE(s.At(1) && sprite && sprite->firstChild && self);
    EXPECT_EQ(self->character, s.movie->FindCharacter(4));
    ASSERT_NE(self->character, nullptr);
    s.display.CalcUpdate();
    s.display.Update();
    const SRECT drawn = s.At(1)->deviceBounds;
    ASSERT_FALSE(RectIsEmpty(&drawn));
    s.display.dirtyCount = 0;

    ASSERT_EQ(s.movie->DrawFrame(1, 0), 0);
    EXPECT_EQ(s.movie->FindCharacter(1), nullptr);
    EXPECT_EQ(s.At(1), nullptr);
    EXPECT_EQ(s.At(2), sprite);
    EXPECT_EQ(sprite->firstChild, nullptr);
    EXPECT_EQ(s.At(3), self);
    ASSERT_GE(s.display.dirtyCount, 1);
    SRECT dirty = s.display.dirtyRects[0];
    for (int i = 1; i < s.display.dirtyCount; ++i) RectUnion(&dirty, &s.display.dirtyRects[i], &dirty);
    EXPECT_TRUE(RectTestIntersect(&dirty, &drawn));
    s.display.CalcUpdate();
    s.display.Update();
}

// Two objects at one depth (the newer first): freeing the older one's character removes that
// one, not the first object found at the depth.
TEST(FlashDisplayList, FreeCharacterTakesTheRightObjectAtASharedDepth) {
    testing::MovieBytes mb;
    mb.Tag(2, {1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0});  // shape 1
    mb.Tag(2, {2, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0});  // shape 2
    mb.Tag(26, {0x02, 1, 0, 1, 0});
    mb.Tag(26, {0x02, 1, 0, 2, 0});  // the newer, first at depth 1
    mb.Show();
    mb.Tag(3, {1, 0});
    mb.Show();
    mb.End();
    Stage s(mb.Bytes());
    ASSERT_EQ(s.movie->DrawFrame(0, 0), 0);
    ASSERT_TRUE(s.At(1) && s.At(1)->next);
    SObject* newer = s.At(1);
    ASSERT_EQ(newer->characterId, 2);
    ASSERT_EQ(newer->next->characterId, 1);
    ASSERT_EQ(s.movie->DrawFrame(1, 0), 0);
    EXPECT_EQ(s.movie->FindCharacter(1), nullptr);
    EXPECT_EQ(s.Root()->firstChild, newer);
    EXPECT_EQ(newer->next, nullptr);
    s.display.CalcUpdate();
}

// A FreeCharacter tag met again while a backward seek rebuilds the timeline frees the entry of
// that id defined after it (the first definition is skipped, the id being taken): what the hold
// keeps out of the tree goes too, a held object placed from it and a held sprite's child placed
// from it, or the depths the hold keeps (16384 and up) bring them back with a freed entry.
TEST(FlashDisplayList, FreeCharacterDuringARebuildReachesWhatTheHoldKeeps) {
    const std::vector<uint8_t> shape{1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0};
    testing::MovieBytes mb;
    mb.Tag(2, shape);                                                                // shape 1
    mb.Tag(39, {5, 0, 1, 0, 0x85, 0x06, 0x02, 1, 0, 1, 0, 0x40, 0x00, 0x00, 0x00});  // sprite 5: 1
    mb.Tag(26, {0x02, 1, 0, 1, 0});
    mb.Show();
    mb.Tag(3, {1, 0});
    mb.Show();
    mb.Tag(2, shape);                          // shape 1 again
    mb.Tag(26, {0x02, 0x20, 0x4E, 1, 0});  // at depth 20000
    mb.Tag(26, {0x02, 0x21, 0x4E, 5, 0});  // sprite 5 at depth 20001
    mb.Show();
    mb.End();
    Stage s(mb.Bytes());
    ASSERT_EQ(s.movie->DrawFrame(2, 0), 0);
    SObject* sprite = s.At(20001);
    ASSERT_TRUE(s.At(20000) && sprite && sprite->firstChild);
    s.movie->Seek(1);
    EXPECT_EQ(s.movie->FindCharacter(1), nullptr);
    EXPECT_EQ(s.At(1), nullptr);
    EXPECT_EQ(s.At(20000), nullptr);
    EXPECT_EQ(s.At(20001), sprite);
    EXPECT_EQ(sprite->firstChild, nullptr);
    s.display.CalcUpdate();
}

// Buttons whose records place themselves, or each other: without a bound two records a state
// would place 2^256 objects. A button already on the chain above places nothing; its other
// records are placed as ever.
TEST(FlashDisplayList, ButtonsInsideThemselvesPlaceFinitely) {
    // DefineButton records: up state, the character, the layer, an identity matrix.
    auto rec = [](int id, int layer) {
        return std::vector<uint8_t>{0x01, static_cast<uint8_t>(id), 0, static_cast<uint8_t>(layer), 0, 0x00};
    };
    auto button = [&](int id, std::vector<std::vector<uint8_t>> records) {
        std::vector<uint8_t> b{static_cast<uint8_t>(id), 0};
        for (const auto& r : records) b.insert(b.end(), r.begin(), r.end());
        b.push_back(0);  // end of records
        b.push_back(0);  // no actions
        return b;
    };
    testing::MovieBytes mb;
    mb.Tag(2, {1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0});  // shape 1
    mb.Tag(7, button(5, {rec(5, 1), rec(5, 2), rec(1, 3)}));                     // 5 inside itself
    mb.Tag(7, button(6, {rec(7, 1), rec(7, 2)}));                                // 6 and 7 inside
    mb.Tag(7, button(7, {rec(6, 1), rec(6, 2), rec(1, 3)}));                     // each other
    mb.Tag(26, {0x02, 1, 0, 5, 0});
    mb.Tag(26, {0x02, 2, 0, 6, 0});
    mb.Show();
    mb.End();
    Stage s(mb.Bytes());
    ASSERT_EQ(s.movie->DrawFrame(0, 0), 0);
    // The placed tree, each object as its character id with its children in brackets.
    std::function<std::string(const SObject*)> tree = [&](const SObject* o) {
        std::string out = std::to_string(o->characterId);
        if (o->firstChild) {
            out += "[";
            for (const SObject* c = o->firstChild; c; c = c->next) out += tree(c) + (c->next ? " " : "");
            out += "]";
        }
        return out;
    };
    struct Case {
        int depth;
        const char* want;
    } cases[] = {
        {1, "5[1]"},
        {2, "6[7[1] 7[1]]"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(s.At(c.depth), nullptr) << c.want;
        EXPECT_EQ(tree(s.At(c.depth)), c.want);
    }
}

// Buttons chained through distinct ids: button i places button i + 1 k times, the last one a
// shape. The tree would hold k + k^2 + ... + k^(n-1) buttons and k^(n-1) shapes; one update
// places at most kVYButtonPlaceMax of them, depth first, and a small chain places them all.
TEST(FlashDisplayList, ChainedButtonsPlaceABoundedTree) {
    auto chain = [](int n, int k) {
        testing::MovieBytes mb;
        mb.Tag(2, {1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0});  // shape 1
        for (int i = 0; i < n; ++i) {
            const int id = 10 + i;
            std::vector<uint8_t> b{static_cast<uint8_t>(id), 0};
            const int records = i + 1 < n ? k : 1;
            for (int r = 0; r < records; ++r) {
                const int child = i + 1 < n ? id + 1 : 1;
                b.insert(b.end(), {0x01, static_cast<uint8_t>(child), 0, static_cast<uint8_t>(r + 1), 0, 0x00});
            }
            b.push_back(0);  // end of records
            b.push_back(0);  // no actions
            mb.Tag(7, b);
        }
        mb.Tag(26, {0x02, 1, 0, 10, 0});
        mb.Show();
        mb.End();
        return mb.Bytes();
    };
    std::function<int64_t(const SObject*)> below = [&](const SObject* o) {
        int64_t n = 0;
        for (const SObject* c = o->firstChild; c; c = c->next) n += 1 + below(c);
        return n;
    };
    struct Case {
        int n, k;
        int64_t placed;
    } cases[] = {
        {4, 3, 3 + 9 + 27 + 27},
        {14, 2, kVYButtonPlaceMax},  // 24574 unbounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " buttons of " << c.k << " records");
        Stage s(chain(c.n, c.k));
        ASSERT_EQ(s.movie->DrawFrame(0, 0), 0);
        ASSERT_NE(s.At(1), nullptr);
        EXPECT_EQ(below(s.At(1)), c.placed);
        // The first path down is whole: the bound cuts the tree's breadth, not its first branch.
        int levels = 0;
        for (const SObject* o = s.At(1); o->firstChild; o = o->firstChild) ++levels;
        EXPECT_EQ(levels, c.n);
        // The over state shows none of the records; back to up, the update has its own bound.
        s.display.UpdateButton(s.At(1), kVYButtonOver);
        EXPECT_EQ(below(s.At(1)), 0);
        s.display.UpdateButton(s.At(1), kVYButtonIdle);
        EXPECT_EQ(below(s.At(1)), c.placed);
    }
}

// Sprites chained through distinct ids: sprite i's first frame places sprite i + 1 k times, the
// last one a shape. The tree under the first would hold k + k^2 + ... + k^(n-1) sprites and
// k^(n-1) shapes; what one outermost placement's first frames place is bounded (depth first, so
// the first branch is whole), and the root's next frame places afresh. Both displays agree.
TEST(FlashDisplayList, ChainedSpritesPlaceABoundedTree) {
    auto chain = [](int n, int k) {
        testing::MovieBytes mb;
        mb.Tag(2, {1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0});  // shape 1
        for (int i = 0; i < n; ++i) {
            const int id = 10 + i;
            std::vector<uint8_t> b{static_cast<uint8_t>(id), 0, 1, 0};  // one frame
            const int placements = i + 1 < n ? k : 1;
            const int child = i + 1 < n ? id + 1 : 1;
            for (int r = 0; r < placements; ++r) {
                b.insert(b.end(), {0x85, 0x06, 0x02, static_cast<uint8_t>(r + 1), 0, static_cast<uint8_t>(child), 0});
            }
            b.insert(b.end(), {0x40, 0x00, 0x00, 0x00});  // ShowFrame, End
            mb.Tag(39, b);
        }
        mb.Tag(26, {0x02, 1, 0, 10, 0});
        mb.Show();
        mb.Tag(26, {0x02, 2, 0, 10, 0});  // the next frame: a second chain
        mb.Show();
        mb.End();
        return mb.Bytes();
    };
    std::function<int64_t(const SObject*)> below = [&](const SObject* o) {
        int64_t n = 0;
        for (const SObject* c = o->firstChild; c; c = c->next) n += 1 + below(c);
        return n;
    };
    struct Case {
        int n, k;
        int64_t placed;
    } cases[] = {
        {4, 3, 3 + 9 + 27 + 27},
        {40, 4, kVYNestedPlaceMax},  // about 4^39 unbounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " sprites of " << c.k << " placements");
        const std::vector<uint8_t> bytes = chain(c.n, c.k);
        Stage ours(bytes);
        testing::RecordedStage theirs(bytes);
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(::testing::Message() << "frame " << frame);
            ASSERT_EQ(ours.movie->DrawFrame(frame, 0), 0);
            ASSERT_EQ(theirs.movie->DrawFrame(frame, 0), 0);
            for (SObject* root : {ours.Root(), theirs.movie->rootObject}) {
                SObject* top = SPlayer::ChildAt(root, frame + 1);
                ASSERT_NE(top, nullptr);
                EXPECT_EQ(below(top), c.placed);
                int levels = 0;
                for (const SObject* o = top; o->firstChild; o = o->firstChild) ++levels;
                EXPECT_EQ(levels, c.n);
            }
            if (c.placed < 1000) {
                EXPECT_EQ(Join(Comparable(RecordingDisplay::Tree(ours.Root()))),
                          Join(Comparable(RecordingDisplay::Tree(theirs.movie->rootObject))));
            }
        }
    }
}

// Each outermost placement of such a chain has a budget of its own, so a frame placing the chain
// at many depths would still grow the list without end: the list holds at most
// kVYDisplayObjectsMax objects, and placements past it (outermost ones too) place nothing.
TEST(FlashDisplayList, ManyPlacementsOfAChainFillTheListOnlyToItsBound) {
    testing::MovieBytes mb;
    mb.Tag(2, {1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0});  // shape 1
    const int n = 40, k = 4, tops = 20;
    for (int i = 0; i < n; ++i) {
        const int id = 10 + i;
        std::vector<uint8_t> b{static_cast<uint8_t>(id), 0, 1, 0};
        const int placements = i + 1 < n ? k : 1;
        const int child = i + 1 < n ? id + 1 : 1;
        for (int r = 0; r < placements; ++r) {
            b.insert(b.end(), {0x85, 0x06, 0x02, static_cast<uint8_t>(r + 1), 0, static_cast<uint8_t>(child), 0});
        }
        b.insert(b.end(), {0x40, 0x00, 0x00, 0x00});
        mb.Tag(39, b);
    }
    for (int d = 1; d <= tops; ++d) mb.Tag(26, {0x02, static_cast<uint8_t>(d), 0, 10, 0});
    mb.Show();
    mb.End();
    Stage s(mb.Bytes());
    ASSERT_EQ(s.movie->DrawFrame(0, 0), 0);
    // Whole chains while they fit (each its top and its budget), then the list is full.
    const int whole = kVYDisplayObjectsMax / (kVYNestedPlaceMax + 1);
    ASSERT_LT(whole, tops);
    EXPECT_EQ(s.display.objectAlloc.itemsInUse, kVYDisplayObjectsMax);
    EXPECT_EQ(testing::ItemsInUse(s.display.objectAlloc), kVYDisplayObjectsMax);
    for (int d = 1; d <= whole; ++d) EXPECT_NE(s.At(d), nullptr) << d;
    for (int d = whole + 2; d <= tops; ++d) EXPECT_EQ(s.At(d), nullptr) << d;
    // Removing a chain makes room again.
    s.display.RemoveObject(s.Root(), 1);
    EXPECT_LE(s.display.objectAlloc.itemsInUse, kVYDisplayObjectsMax - kVYNestedPlaceMax);
    EXPECT_EQ(s.display.objectAlloc.itemsInUse, testing::ItemsInUse(s.display.objectAlloc));
}

// A RemoveObject tag removing a sprite frees its timeline at once (no unload handler): the frame
// loop, which listed the timelines before the step, must learn of it and not step the freed one.
TEST(FlashDisplayList, RemovedSpriteIsNotSteppedInTheSameFrame) {
    testing::MovieBytes mb;
    mb.Tag(39, {3, 0, 2, 0, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00});  // sprite 3: two empty frames
    mb.Tag(26, {0x02, 1, 0, 3, 0});
    mb.Show();
    mb.Tag(28, {1, 0});  // RemoveObject2 at depth 1
    mb.Show();
    mb.End();
    Stage s(mb.Bytes());
    s.movie->PushDataComplete();
    ASSERT_EQ(s.movie->DrawFrame(0, 0), 0);
    SObject* sprite = s.At(1);
    ASSERT_TRUE(sprite && sprite->thread);
    ASSERT_EQ(s.player.loaded, 1);
    const uint32_t before = s.player.removals;
    s.player.DoPlay(0);  // ASan: the freed timeline stepped without the count
    EXPECT_EQ(s.At(1), nullptr);
    EXPECT_GT(s.player.removals, before);
    EXPECT_EQ(s.movie->currentFrame, 1);
}

// ---- The camera ----

TEST(FlashDisplayList, CameraCases) {
    const SRECT frame{0, 11000, 0, 8000};  // 550 x 400 pixels
    // Where the stage lands, in sub-pixels (hand-computed), and the exact scale where it matters.
    struct Case {
        const char* what;
        SRECT frame;
        SRECT view;
        int quality;
        int mode;
        SRECT device;
        int32_t scale;
    } cases[] = {
        {"show all: the height limits, centred", frame, {0, 1100, 0, 400}, 0, 0, {275, 825, 0, 400}, 0},
        {"no border: the width fills, centred", frame, {0, 1100, 0, 400}, 0, 1, {0, 1100, -200, 600}, 0},
        {"exact fit", frame, {0, 1100, 0, 400}, 0, 2, {0, 1100, 0, 400}, 0},
        {"no scale at factor 4", frame, {0, 1100, 0, 400}, 2, 3, {1100, 3300, 0, 1600}, 13107},
        {"no scale at factor 1", frame, {0, 1100, 0, 400}, 0, 3, {275, 825, 0, 400}, 3276},
        {"independent scales", frame, {0, 1100, 0, 400}, 0, 4, {0, 1100, 0, 400}, 0},
        {"show all, left and top", frame, {0, 1100, 0, 400}, 0, 0x50, {0, 550, 0, 400}, 0},
        {"show all, right", frame, {0, 1100, 0, 400}, 0, 0x20, {550, 1100, 0, 400}, 0},
        {"no border, bottom", frame, {0, 1100, 0, 400}, 0, 0x81, {0, 1100, -400, 400}, 0},
        {"no border, top", frame, {0, 1100, 0, 400}, 0, 0x41, {0, 1100, 0, 800}, 0},
        {"factor 2 doubles the view", frame, {0, 550, 0, 400}, 1, 0, {0, 1100, 0, 800}, 0},
        {"a view with an offset", frame, {100, 650, 50, 450}, 0, 0, {100, 650, 50, 450}, 0},
        // A zero-width stage counts as 16 units wide.
        {"zero-width stage", {0, 0, 0, 8000}, {0, 160, 0, 400}, 0, 4, {80, 80, 0, 400}, 655360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bare b;
        b.display.SetCamera(c.frame, c.view, c.quality, c.mode, 0);
        const MATRIX& m = b.display.camera;
        EXPECT_EQ(m.b, 0);
        EXPECT_EQ(m.c, 0);
        if (c.scale) {
            EXPECT_EQ(m.a, c.scale);
        }
        SPOINT lo{c.frame.xmin, c.frame.ymin}, hi{c.frame.xmax, c.frame.ymax}, plo, phi;
        MatrixTransformPoint(&m, &lo, &plo);
        MatrixTransformPoint(&m, &hi, &phi);
        EXPECT_NEAR(plo.x, c.device.xmin, 1);
        EXPECT_NEAR(phi.x, c.device.xmax, 1);
        EXPECT_NEAR(plo.y, c.device.ymin, 1);
        EXPECT_NEAR(phi.y, c.device.ymax, 1);
        EXPECT_EQ(b.display.raster.factor, 1 << c.quality);
        EXPECT_EQ(b.display.raster.ditherMode, c.quality ? 2 : 1);
        EXPECT_EQ(b.display.raster.smoothBitmaps, c.quality ? 1 : 0);
        EXPECT_EQ(b.display.devViewRect.xmax, 2000 << c.quality);
    }
}

TEST(FlashDisplayList, CameraChangeInvalidatesTheViewOnce) {
    Bare b;
    const SRECT frame{0, 11000, 0, 8000}, view{0, 550, 0, 400};
    b.display.SetCamera(frame, view, 1, 0, 0);
    ASSERT_EQ(b.display.dirtyCount, 1);
    EXPECT_EQ(b.display.dirtyRects[0].xmax, 4000);
    b.display.dirtyCount = 0;
    b.display.SetCamera(frame, view, 1, 0, 0);
    EXPECT_EQ(b.display.dirtyCount, 0);
    // The animation flag turns smoothing off: a change.
    b.display.SetCamera(frame, view, 1, 0, 1);
    EXPECT_EQ(b.display.raster.smoothBitmaps, 0);
    EXPECT_EQ(b.display.dirtyCount, 1);
    // Without the supersample scale: 550 x 400 pixels for the stage.
    MATRIX pixels;
    b.display.GetCameraMatrix(&pixels);
    SPOINT corner{11000, 8000}, out;
    MatrixTransformPoint(&pixels, &corner, &out);
    EXPECT_NEAR(out.x, 550, 1);
    EXPECT_NEAR(out.y, 400, 1);
}

TEST(FlashDisplayList, BackgroundPriority) {
    Bare b;
    b.display.SetBackgroundColor(SRGB{0xFF0000FFu}, 0);  // not above the initial priority
    EXPECT_EQ(b.display.backgroundColor.all, 0xFFFFFFFFu);
    b.display.SetBackgroundColor(SRGB{0xFF0000FFu}, 1);
    EXPECT_EQ(b.display.backgroundColor.all, 0xFF0000FFu);
    EXPECT_EQ(b.display.savedBackgroundColor.all, 0xFF0000FFu);
    EXPECT_EQ(b.display.dirtyCount, 1);
    b.display.Reset();
    EXPECT_EQ(b.display.backgroundColor.all, 0xFFFFFFFFu);
    EXPECT_EQ(b.display.backgroundPriority, 0);
    b.display.SetBackgroundColor(SRGB{0xFF00FF00u}, 2);
    b.display.Reset();  // priority above 1: kept
    EXPECT_EQ(b.display.backgroundColor.all, 0xFF00FF00u);
}

// ---- Dirty areas ----

struct DirtyCase {
    const char* what;
    int quality;
    std::vector<SRECT> in;  // sub-pixels
    bool decompose;
    std::vector<SRECT> expect;
};

TEST(FlashDisplayList, DirtyAreaCases) {
    const DirtyCase cases[] = {
        {"outside the view", 0, {{-100, -10, 50, 60}, {2100, 2200, 0, 10}}, false, {}},
        {"the same area twice", 0, {{100, 200, 100, 200}, {100, 200, 100, 200}}, false, {{98, 202, 98, 202}}},
        // Four disjoint: the fourth forces a merge of the pair that wastes least. Pairs (0,1) and
        // (2,3) waste the same; the first in index order is taken.
        {"four disjoint become three",
         0,
         {{0, 10, 0, 10}, {20, 30, 0, 10}, {1000, 1010, 0, 10}, {1020, 1030, 0, 10}},
         false,
         {{0, 32, 0, 12}, {998, 1012, 0, 12}, {1018, 1032, 0, 12}}},
        {"the least waste wins",
         0,
         {{0, 10, 0, 10}, {500, 510, 0, 10}, {1000, 1010, 0, 10}, {1016, 1026, 0, 10}},
         false,
         {{0, 12, 0, 12}, {498, 512, 0, 12}, {998, 1028, 0, 12}}},
        // A wide flat one crossing a tall narrow one: not merged, repainted as two without overlap.
        {"wide and tall crossing",
         0,
         {{102, 898, 402, 448}, {402, 448, 102, 898}},
         true,
         {{100, 900, 100, 450}, {400, 450, 450, 900}}},
        {"factor 4 grows by 8", 2, {{400, 404, 400, 404}}, false, {{392, 412, 392, 412}}},
    };
    for (const DirtyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bare b;
        b.display.raster.factor = 1 << c.quality;
        b.display.UpdateDevViewRect();
        for (const SRECT& r : c.in) b.display.InvalidateRect(&r);
        if (c.decompose) b.display.DecomposeDirtyList();
        ASSERT_EQ(b.display.dirtyCount, static_cast<int>(c.expect.size()));
        std::vector<SRECT> got(b.display.dirtyRects, b.display.dirtyRects + b.display.dirtyCount);
        if (c.decompose) {
            // The bands' order is the decomposition's: compare as a set.
            const auto key = [](const SRECT& r) { return std::make_tuple(r.ymin, r.xmin, r.xmax, r.ymax); };
            std::sort(got.begin(), got.end(), [&](const SRECT& x, const SRECT& y) { return key(x) < key(y); });
        }
        std::vector<SRECT> want = c.expect;
        if (c.decompose) {
            const auto key = [](const SRECT& r) { return std::make_tuple(r.ymin, r.xmin, r.xmax, r.ymax); };
            std::sort(want.begin(), want.end(), [&](const SRECT& x, const SRECT& y) { return key(x) < key(y); });
        }
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].xmin, want[i].xmin) << i;
            EXPECT_EQ(got[i].xmax, want[i].xmax) << i;
            EXPECT_EQ(got[i].ymin, want[i].ymin) << i;
            EXPECT_EQ(got[i].ymax, want[i].ymax) << i;
            EXPECT_EQ(b.display.dirtyAreas[i], RectArea(&b.display.dirtyRects[i]));
        }
    }
}

// Random invalidations against a brute-force union on a pixel grid: after the decomposition every
// invalidated pixel lies in exactly one rectangle.
TEST(FlashDisplayList, DecomposedListCoversEveryInvalidatedPixelOnce) {
    std::mt19937 rng(287);
    constexpr int kSize = 120;
    for (int round = 0; round < 400; ++round) {
        Bare b;
        b.display.devViewRect = SRECT{0, kSize, 0, kSize};
        std::vector<uint8_t> want(kSize * kSize, 0);
        const int n = 1 + static_cast<int>(rng() % 9);
        for (int i = 0; i < n; ++i) {
            const int x = static_cast<int>(rng() % (kSize + 20)) - 10, y = static_cast<int>(rng() % (kSize + 20)) - 10;
            const int w = 1 + static_cast<int>(rng() % 60), h = 1 + static_cast<int>(rng() % 60);
            const SRECT r{x, x + w, y, y + h};
            b.display.InvalidateRect(&r);
            for (int py = std::max(0, y - 2); py < std::min(kSize, y + h + 2); ++py) {
                for (int px = std::max(0, x - 2); px < std::min(kSize, x + w + 2); ++px) want[py * kSize + px] = 1;
            }
        }
        b.display.DecomposeDirtyList();
        std::vector<int> got(kSize * kSize, 0);
        for (int i = 0; i < b.display.dirtyCount; ++i) {
            const SRECT& r = b.display.dirtyRects[i];
            if (RectIsEmpty(&r)) continue;
            for (int py = std::max(0, r.ymin); py < std::min(kSize, r.ymax); ++py) {
                for (int px = std::max(0, r.xmin); px < std::min(kSize, r.xmax); ++px) ++got[py * kSize + px];
            }
        }
        for (int p = 0; p < kSize * kSize; ++p) {
            if (want[p]) {
                ASSERT_GE(got[p], 1) << "round " << round << " pixel " << p % kSize << "," << p / kSize;
            }
            ASSERT_LE(got[p], 1) << "round " << round << " pixel " << p % kSize << "," << p / kSize;
        }
    }
}

// Saturated bounds (a huge matrix) grow without wrapping, and the merge costs of a view larger
// than 46,340 sub-pixels a side are computed in 64 bits.
TEST(FlashDisplayList, HugeRectanglesDoNotWrap) {
    Bare b;
    b.display.devViewRect = SRECT{0, 60000, 0, 60000};
    const SRECT huge{INT32_MIN + 1, INT32_MAX, INT32_MIN + 1, INT32_MAX};
    b.display.InvalidateRect(&huge);
    ASSERT_EQ(b.display.dirtyCount, 1);
    EXPECT_EQ(b.display.dirtyRects[0].xmax, 60000);
    EXPECT_EQ(b.display.dirtyAreas[0], int64_t{60000} * 60000);
    // Two big overlapping ones merge (their 32-bit costs would have wrapped to a "saving").
    Bare c;
    c.display.devViewRect = SRECT{0, 60000, 0, 60000};
    const SRECT r1{0, 50000, 0, 50000}, r2{59000, 60000, 59000, 60000}, r3{0, 50000, 0, 50000};
    c.display.InvalidateRect(&r1);
    c.display.InvalidateRect(&r2);
    EXPECT_EQ(c.display.dirtyCount, 2);  // disjoint and wasteful to merge
    c.display.InvalidateRect(&r3);
    EXPECT_EQ(c.display.dirtyCount, 2);
}

TEST(FlashDisplayList, CalcUpdateInvalidatesOldAndNewBounds) {
    Stage s(ReadDisplayFile("display.swf"));
    ASSERT_EQ(s.movie->DrawFrame(0, 0), 0);
    s.display.dirtyCount = 0;
    s.display.CalcUpdate();
    SObject* shape = s.At(3);  // a 400-twip square at (1000, 1000), identity camera
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->deviceBounds.xmin, 1000);
    EXPECT_EQ(shape->deviceBounds.xmax, 1400);
    s.display.dirtyCount = 0;
    RectSetEmpty(&s.display.dirtyBounds);
    ASSERT_EQ(s.movie->DrawFrame(1, 0), 0);  // moved to 1200
    s.display.CalcUpdate();
    EXPECT_EQ(shape->deviceBounds.xmin, 1200);
    EXPECT_EQ(s.display.dirtyBounds.xmin, 998);
    EXPECT_EQ(s.display.dirtyBounds.xmax, 1602);
    SRECT pixels;
    s.display.CalcBitsDirty(&s.display.dirtyBounds, &pixels);
    EXPECT_EQ(pixels.xmin, 998);
}

}  // namespace
}  // namespace flash
