// Placement: the recording display's tree after every frame of kit-placement.swf and av.swf
// against placements.txt (yaswfp's placement tags replayed into a depth map), reached by stepping,
// by forward seeks and by backward seeks; the hostile forms of the tags; the sprite operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using testing::MovieBytes;
using testing::ReadMovieFile;
using testing::Text;

using Frames = std::vector<std::vector<std::string>>;

std::map<std::string, Frames> ReadPlacements() {
    std::ifstream in(VISTREL_TEST_DATA "/flash/swf/placements.txt");
    std::map<std::string, Frames> out;
    Frames* cur = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("movie ", 0) == 0) {
            cur = &out[line.substr(6)];
        } else if (line.rfind("frame ", 0) == 0 && cur) {
            cur->emplace_back();
        } else if (line.rfind("depth ", 0) == 0 && cur && !cur->empty()) {
            cur->back().push_back(line);
        }
    }
    return out;
}

struct Loaded {
    explicit Loaded(const std::string& name) : display(&player), bytes(ReadMovieFile(name)) {
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    }
    explicit Loaded(const std::vector<uint8_t>& b) : display(&player), bytes(b) {
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    }
    std::vector<std::string> Tree() { return RecordingDisplay::Tree(movie->rootObject); }
    HeadlessPlayer player;
    RecordingDisplay display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
};

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + "\n";
    return s;
}

TEST(FlashPlacement, TreeOfEveryFrameAsYaswfpsTagsPlaceIt) {
    const auto all = ReadPlacements();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& [name, frames] : all) {
        ASSERT_GE(frames.size(), 6u) << name;
        const int n = static_cast<int>(frames.size());
        {
            Loaded l(name);
            for (int f = 0; f < n; ++f) {
                ASSERT_EQ(l.movie->DrawFrame(f, 0), 0) << name;
                EXPECT_EQ(Join(l.Tree()), Join(frames[static_cast<size_t>(f)])) << name << " stepped to frame " << f;
            }
        }
        {
            Loaded l(name);
            for (int f = 1; f < n; f += 2) {
                l.movie->Seek(f);
                EXPECT_EQ(Join(l.Tree()), Join(frames[static_cast<size_t>(f)])) << name << " sought forward to " << f;
            }
        }
        {
            Loaded l(name);
            l.movie->Seek(n - 1);
            for (int f = n - 2; f >= 0; --f) {
                l.display.Take();
                l.movie->Seek(f);
                EXPECT_EQ(Join(l.Tree()), Join(frames[static_cast<size_t>(f)])) << name << " sought back to " << f;
                EXPECT_EQ(l.display.holds, 0);
            }
        }
    }
}

// A backward seek keeps the objects the rebuilt frame places identically.
TEST(FlashPlacement, BackwardSeekKeepsIdenticalObjects) {
    Loaded l("kit-placement.swf");
    l.movie->Seek(5);
    SObject* depth3 = SPlayer::ChildAt(l.movie->rootObject, 3);
    SObject* depth8 = SPlayer::ChildAt(l.movie->rootObject, 8);
    ASSERT_NE(depth3, nullptr);
    l.display.Take();
    l.movie->Seek(0);
    EXPECT_EQ(SPlayer::ChildAt(l.movie->rootObject, 3), depth3);  // the same object, kept
    EXPECT_EQ(SPlayer::ChildAt(l.movie->rootObject, 8), nullptr);
    const auto log = l.display.Take();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.find(" kept") != std::string::npos; }), 1);
    (void)depth8;
}

std::vector<uint8_t> Le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// DefineShape id with the given bounds in a 16-bit-field rectangle (0..100 x 0..100).
std::vector<uint8_t> Shape(int id) { return Cat({Le16(id), {0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80}, {0, 0, 0}}); }

TEST(FlashPlacement, HostileAndEdgeForms) {
    MovieBytes mb;
    mb.Tag(2, Shape(1));
    // PlaceObject2 with a name that runs to the tag's end: placed with an empty name.
    mb.Tag(26, Cat({{0x22}, Le16(1), Le16(1), Text("abc", false)}));
    // Clip actions: the records run to the tag's end.
    const int32_t clip = mb.Tag(26, Cat({{0x82}, Le16(2), Le16(1), {0, 0, 0x01, 0}}));
    // PlaceObject without colour transform bytes, and one cut inside its matrix.
    mb.Tag(4, Cat({Le16(1), Le16(3), {0x00}}));
    mb.Tag(4, Cat({Le16(1), Le16(4)}));
    // RemoveObject2 cut short removes depth 0 (nothing there).
    mb.Tag(28, {0x01});
    mb.Show();
    mb.End();
    Loaded l(mb.Bytes());
    ASSERT_EQ(l.movie->DrawFrame(0, 0), 0);
    SObject* named = SPlayer::ChildAt(l.movie->rootObject, 1);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(named->name, nullptr);
    EXPECT_STREQ(named->name, "");
    SObject* clipped = SPlayer::ChildAt(l.movie->rootObject, 2);
    ASSERT_NE(clipped, nullptr);
    EXPECT_EQ(clipped->clipActions - l.movie->data, clip + 5);
    EXPECT_EQ(clipped->clipActionsEnd - l.movie->data, clip + 9);
    SObject* plain = SPlayer::ChildAt(l.movie->rootObject, 3);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->cxform.flags, 0u);
    const auto log = l.display.Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "PlaceObject depth 3 char 0x0001 type 0 flags 0x06 identity"), log.end());
    EXPECT_NE(SPlayer::ChildAt(l.movie->rootObject, 4), nullptr);
}

}  // namespace
}  // namespace flash

namespace flash {
namespace {

// A sprite (id 3) placed at depth 5 named "s" with clip actions, and a shape (id 1) at depth 9.
struct SpriteMovie {
    SpriteMovie() : l(Bytes()) {
        EXPECT_EQ(l.movie->DrawFrame(0, 0), 0);
        sprite = SPlayer::ChildAt(l.movie->rootObject, 5);
        if (sprite) {
            sprite->matrix = MATRIX{0x20000, 0x100, -0x200, 0x8000, 40, -60};
            sprite->cxform = ColorTransform{1, 128, 0, 256, 0, 256, 0, 256, 0};
        }
    }
    static std::vector<uint8_t> Bytes() {
        MovieBytes mb;
        mb.Tag(2, Shape(1));
        mb.Tag(39, Cat({Le16(3), Le16(1), {0x40, 0x00}, {0x00, 0x00}}));  // ShowFrame, End
        clipAt = mb.Tag(26, Cat({{0xA6}, Le16(5), Le16(3), {0x00}, Text("s"), {0, 0, 0x04, 0, 0x04, 0, 1, 0, 0, 0, 0x07, 0, 0}}));
        mb.Tag(26, Cat({{0x06}, Le16(9), Le16(1), {0x00}}));
        mb.Show();
        mb.End();
        return mb.Bytes();
    }
    inline static int32_t clipAt = 0;
    Loaded l;
    SObject* sprite = nullptr;
};

TEST(FlashSprites, CloneOntoAUsedDepthReplacesIt) {
    SpriteMovie s;
    ASSERT_NE(s.sprite, nullptr);
    ASSERT_NE(s.sprite->thread, nullptr);
    ScriptThread* main = s.l.movie;
    main->CloneSprite(s.sprite->thread, "copy", 9);
    SObject* c = SPlayer::ChildAt(main->rootObject, 9);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, s.sprite);
    EXPECT_EQ(c->characterId, 3);
    EXPECT_EQ(c->charType, kVYCharKindSprite);
    EXPECT_EQ(c->ratio, 0xFFFF);
    EXPECT_STREQ(c->name, "copy");
    EXPECT_TRUE(MatrixEqual(&c->matrix, &s.sprite->matrix, 0));
    EXPECT_TRUE(Equal(&c->cxform, &s.sprite->cxform));
    EXPECT_EQ(c->clipActions, s.sprite->clipActions);
    EXPECT_EQ(c->clipActions - s.l.movie->data, SpriteMovie::clipAt + 1 + 2 + 2 + 1 + 2);
    // The copy's timeline reads the sprite's tags.
    ASSERT_NE(c->thread, nullptr);
    EXPECT_EQ(c->thread->frameCount, 1);
    const auto log = s.l.display.Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "RemoveObject depth 9"), log.end());
}

TEST(FlashSprites, RemoveSpriteWithAndWithoutReplace) {
    {
        SpriteMovie s;
        ASSERT_NE(s.sprite, nullptr);
        const MATRIX m = s.sprite->matrix;
        unsigned char* actions = s.sprite->clipActions;
        s.l.movie->RemoveSprite(s.sprite->thread, 1);
        SObject* e = SPlayer::ChildAt(s.l.movie->rootObject, 5);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->characterId, 0xFFFC);
        EXPECT_EQ(e->charType, kVYCharKindSprite);
        ASSERT_NE(e->character, nullptr);
        EXPECT_EQ(e->character->type, kVYCharKindSprite);
        EXPECT_EQ(e->character->tag, 0xFFFC);
        EXPECT_EQ(s.l.movie->FindCharacter(0xFFFC), nullptr);  // not in the dictionary
        EXPECT_STREQ(e->name, "s");
        EXPECT_TRUE(MatrixEqual(&e->matrix, &m, 0));
        EXPECT_EQ(e->cxform.alphaMul, 128);
        EXPECT_EQ(e->clipActions, actions);
        EXPECT_EQ(e->thread->frameCount, 0);
        EXPECT_EQ(e->thread->DoTag(), 1);  // no tags to run
    }
    {
        SpriteMovie s;
        s.l.movie->RemoveSprite(s.sprite->thread, 0);
        EXPECT_EQ(SPlayer::ChildAt(s.l.movie->rootObject, 5), nullptr);
        EXPECT_NE(SPlayer::ChildAt(s.l.movie->rootObject, 9), nullptr);
    }
}

}  // namespace
}  // namespace flash

namespace flash {
namespace {

TEST(FlashSprites, PlayerOperationsOnLevelRootsAndNulls) {
    SpriteMovie s;
    HeadlessPlayer& p = s.l.player;
    p.CloneSprite(nullptr, "x", 3);
    p.CloneSprite(s.l.movie, "x", 3);  // a level root: ignored
    EXPECT_EQ(SPlayer::ChildAt(&p.displayRoot, 3), nullptr);
    p.CloneSprite(s.sprite->thread, "x", 3);
    ASSERT_NE(SPlayer::ChildAt(s.l.movie->rootObject, 3), nullptr);
    // A level above 0: its root removes the level.
    ScriptThread* two = p.OpenLayer(2);
    ASSERT_NE(two, nullptr);
    p.RemoveSprite(two, 0);
    EXPECT_EQ(p.FindLayer(2), nullptr);
    EXPECT_EQ(SPlayer::ChildAt(&p.displayRoot, 2), nullptr);
    p.RemoveSprite(nullptr, 1);
}

TEST(FlashSprites, OpenSpriteOfASpriteThenOfItsPlaceholder) {
    SpriteMovie s;
    HeadlessPlayer& p = s.l.player;
    ASSERT_NE(s.sprite, nullptr);
    ScriptThread* old = s.sprite->thread;
    const MATRIX m = s.sprite->matrix;
    s.l.display.Take();
    ScriptPlayer* movie = p.OpenSprite(old);
    ASSERT_NE(movie, nullptr);
    auto log = s.l.display.Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "Event unload depth 5"), log.end());
    SObject* placed = SPlayer::ChildAt(s.l.movie->rootObject, 5);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->thread, movie);
    EXPECT_EQ(movie->rootObject, placed);
    EXPECT_EQ(placed->charType, kVYCharLoadedMovie);
    EXPECT_EQ(placed->characterId, 0xFFFD);
    ASSERT_NE(placed->character, nullptr);
    EXPECT_EQ(placed->character->type, kVYCharKindLoadedMovie);
    EXPECT_STREQ(placed->name, "s");
    EXPECT_TRUE(MatrixEqual(&placed->matrix, &m, 0));
    EXPECT_NE(placed->clipActions, nullptr);
    // The old sprite waits for its unload handler at the complemented depth: a placeholder.
    SObject* waiting = SPlayer::ChildAt(s.l.movie->rootObject, ~5);
    ASSERT_NE(waiting, nullptr);
    ASSERT_EQ(waiting->thread, old);
    // Opening the placeholder takes the sprite at its depth, removed at once (no unload event).
    ScriptPlayer* again = p.OpenSprite(old);
    ASSERT_NE(again, nullptr);
    log = s.l.display.Take();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& x) { return x.rfind("Event unload", 0) == 0; }), 0);
    EXPECT_EQ(SPlayer::ChildAt(s.l.movie->rootObject, 5)->thread, again);
    EXPECT_EQ(s.l.display.forceRemove, 0);
    p.DoActions(0);  // the waiting sprite goes once its handlers ran
    EXPECT_EQ(SPlayer::ChildAt(s.l.movie->rootObject, ~5), nullptr);
}

}  // namespace
}  // namespace flash

namespace flash {
namespace {

// The timeline no longer moves an object a script moved; a sprite keeps its character on a move.
TEST(FlashPlacement, MovesOfScriptedObjectsAndSprites) {
    MovieBytes mb(2);
    mb.Tag(2, Shape(1));
    mb.Tag(39, Cat({Le16(3), Le16(1), {0x40, 0x00}, {0x00, 0x00}}));
    mb.Tag(26, Cat({{0x06}, Le16(1), Le16(1), {0x00}}));
    mb.Tag(26, Cat({{0x06}, Le16(2), Le16(3), {0x00}}));
    mb.Show();
    // Frame 1: both moved to x = 2 twips with the other character.
    mb.Tag(26, Cat({{0x07}, Le16(1), Le16(3), {0x06, 0x80}}));
    mb.Tag(26, Cat({{0x07}, Le16(2), Le16(1), {0x06, 0x80}}));
    mb.Show();
    mb.End();
    Loaded l(mb.Bytes());
    ASSERT_EQ(l.movie->DrawFrame(0, 0), 0);
    SObject* shape = SPlayer::ChildAt(l.movie->rootObject, 1);
    SObject* sprite = SPlayer::ChildAt(l.movie->rootObject, 2);
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(sprite, nullptr);
    l.player.SetProperty(sprite->thread, 0, 7);  // a script moves the sprite
    ASSERT_EQ(l.movie->DrawFrame(1, 0), 0);
    EXPECT_EQ(shape->matrix.tx, 2);              // moved, but a shape does not become a sprite
    EXPECT_EQ(shape->characterId, 1);
    EXPECT_EQ(sprite->matrix.tx, 140);           // the script's place, not the timeline's
    EXPECT_EQ(sprite->characterId, 3);
}

}  // namespace
}  // namespace flash
