// Clip events: a sprite placed with clip actions takes them as its behaviours and raises load;
// events queue the records that have them, within their per-frame limits; removal raises unload
// and the object waits for its handlers; records are never read past their placement's data.
#include <gtest/gtest.h>

#include <algorithm>

#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using testing::MovieBytes;

std::vector<uint8_t> Le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Record {
    int flags;
    std::vector<uint8_t> actions;
};

// Clip actions: the reserved word, the union of the flags, the records, the 0 word.
std::vector<uint8_t> Clip(const std::vector<Record>& records, bool terminated = true) {
    int every = 0;
    std::vector<uint8_t> body;
    for (const Record& r : records) {
        every |= r.flags;
        body = Cat({body, Le16(r.flags), Le32(static_cast<uint32_t>(r.actions.size())), r.actions});
    }
    return Cat({Le16(0), Le16(every), body, terminated ? Le16(0) : std::vector<uint8_t>{}});
}

// A sprite (id 3) placed at depth 5 with the clip actions in frame 0, removed in frame 1.
struct ClipMovie {
    explicit ClipMovie(const std::vector<uint8_t>& clip) : display(&player) {
        MovieBytes mb(2);
        mb.Tag(39, Cat({Le16(3), Le16(1), {0x40, 0x00}, {0x00, 0x00}}));
        placeAt = mb.Tag(26, Cat({{0x86}, Le16(5), Le16(3), {0x00}, clip}));
        mb.Show();
        mb.Tag(28, Le16(5));
        mb.Show();
        mb.End();
        bytes = mb.Bytes();
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    }
    // The queued blocks as offsets (start, end) into the movie, and the queue emptied.
    std::vector<std::pair<long, long>> Queue() {
        std::vector<std::pair<long, long>> out;
        for (int i = 0; i < player.actionList.count; ++i) {
            const ActionEntry& e = player.actionList.entries[i];
            out.emplace_back(e.code - movie->data, e.end - movie->data);
        }
        player.actionList.Clear();
        return out;
    }
    ScriptThread* Sprite() {
        SObject* o = SPlayer::ChildAt(movie->rootObject, 5);
        return o ? o->thread : nullptr;
    }
    HeadlessPlayer player;
    RecordingDisplay display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
    int32_t placeAt = 0;
};

// Offset of record i's actions: flags byte, depth, id, matrix, reserved and union words, then
// 6 bytes of header before each record's actions.
long ActionsAt(const ClipMovie& m, const std::vector<Record>& records, size_t i) {
    long at = m.placeAt + 1 + 2 + 2 + 1 + 4;
    for (size_t k = 0; k < i; ++k) at += 6 + static_cast<long>(records[k].actions.size());
    return at + 6;
}

const std::vector<Record> kRecords = {
    {kVYEventLoad, {0x07, 0x00}},
    {kVYEventEnterFrame, {0x06, 0x00}},
    {kVYEventMouseMove, {0x06, 0x00}},
    {kVYEventMouseDown | kVYEventMouseUp, {0x07, 0x06, 0x00}},
    {kVYEventUnload, {0x07, 0x00}},
};

TEST(FlashClipEvents, LimitsAndRecordsAsTheEventsSay) {
    ClipMovie m(Clip(kRecords));
    ASSERT_EQ(m.movie->DrawFrame(0, 0), 0);
    ScriptThread* t = m.Sprite();
    ASSERT_NE(t, nullptr);
    const long load = ActionsAt(m, kRecords, 0);
    EXPECT_EQ(m.Queue(), (std::vector<std::pair<long, long>>{{load, load + 2}}));
    // A second load in the same frame is over its limit.
    EXPECT_EQ(t->behaviors.DoEvent(kVYEventLoad), 0);
    EXPECT_TRUE(m.Queue().empty());

    // Two enterFrames between frames queue once; the next frame's queues again.
    const long enter = ActionsAt(m, kRecords, 1);
    EXPECT_EQ(t->behaviors.DoEvent(kVYEventEnterFrame), 1);
    EXPECT_EQ(t->behaviors.DoEvent(kVYEventEnterFrame), 0);
    EXPECT_EQ(m.Queue(), (std::vector<std::pair<long, long>>{{enter, enter + 2}}));
    t->DoFrame(1, 0);
    EXPECT_EQ(m.Queue(), (std::vector<std::pair<long, long>>{{enter, enter + 2}}));

    // Ten mouse moves queue ten times.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t->behaviors.DoEvent(kVYEventMouseMove), 1);
    EXPECT_EQ(m.Queue().size(), 10u);
    // One record for mouseDown and mouseUp runs for each.
    const long both = ActionsAt(m, kRecords, 3);
    EXPECT_EQ(t->behaviors.DoEvent(kVYEventMouseDown), 1);
    EXPECT_EQ(t->behaviors.DoEvent(kVYEventMouseUp), 1);
    EXPECT_EQ(m.Queue(), (std::vector<std::pair<long, long>>{{both, both + 3}, {both, both + 3}}));
    // Values that are not one event, and an event no record has.
    for (int v : {3, 0, -1, 0x200, 0x30}) EXPECT_EQ(t->behaviors.DoEvent(v), 0) << v;
    EXPECT_EQ(t->behaviors.DoEvent(kVYEventKeyDown), 0);
    EXPECT_TRUE(m.Queue().empty());
    EXPECT_EQ(t->behaviors.IsLoadUnload(m.movie->data + load), 1);
    EXPECT_EQ(t->behaviors.IsLoadUnload(m.movie->data + enter), 0);
}

TEST(FlashClipEvents, UnloadFromRemovalThenTheObjectGoes) {
    ClipMovie m(Clip(kRecords));
    ASSERT_EQ(m.movie->DrawFrame(0, 0), 0);
    m.Queue();
    m.display.Take();
    ASSERT_EQ(m.movie->DrawFrame(1, 0), 0);
    const auto log = m.display.Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "Event unload depth 5"), log.end());
    const long unload = ActionsAt(m, kRecords, 4);
    // It waits at its complemented depth, its unload handler queued.
    EXPECT_EQ(SPlayer::ChildAt(m.movie->rootObject, 5), nullptr);
    SObject* waiting = SPlayer::ChildAt(m.movie->rootObject, ~5);
    ASSERT_NE(waiting, nullptr);
    ASSERT_EQ(m.player.actionList.count, 1);
    EXPECT_EQ(m.player.actionList.entries[0].code - m.movie->data, unload);
    // Removed again meanwhile: nothing.
    m.display.RemoveObject(m.movie->rootObject, ~5);
    EXPECT_EQ(SPlayer::ChildAt(m.movie->rootObject, ~5), waiting);
    m.player.DoActions(0);
    EXPECT_EQ(m.movie->rootObject->firstChild, nullptr);
}

TEST(FlashClipEvents, WithoutUnloadHandlerRemovedAtOnce) {
    const std::vector<Record> records = {{kVYEventEnterFrame, {0x06, 0x00}}};
    ClipMovie m(Clip(records));
    ASSERT_EQ(m.movie->DrawFrame(0, 0), 0);
    m.Sprite()->behaviors.DoEvent(kVYEventEnterFrame);
    ASSERT_EQ(m.player.actionList.count, 1);
    ASSERT_EQ(m.movie->DrawFrame(1, 0), 0);
    EXPECT_EQ(m.movie->rootObject->firstChild, nullptr);
    EXPECT_EQ(m.player.actionList.count, 0);  // its queued block went with it
}

// Records with lengths past the placement's data are not read; blocks carry their record's end.
TEST(FlashClipEvents, RecordsStopAtThePlacementsEnd) {
    const std::vector<uint8_t> clip = Cat({Le16(0), Le16(0x0A), Le16(0x02), Le32(2), {0x06, 0x00}, Le16(0x08),
                                           Le32(0xFFFFFFF0u), {0x06, 0x00}});
    ClipMovie m(clip);
    ASSERT_EQ(m.movie->DrawFrame(0, 0), 0);
    ScriptThread* t = m.Sprite();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->behaviors.DoEvent(kVYEventMouseMove), 1);  // its behaviour has it, the record is cut
    EXPECT_TRUE(m.Queue().empty());
    EXPECT_EQ(t->behaviors.DoEvent(kVYEventEnterFrame), 1);
    EXPECT_EQ(m.Queue().size(), 1u);
    // A block cut inside its event word, and one cut inside a record header.
    for (const std::vector<uint8_t>& cut : {Cat({Le16(0), {0x02}}), Cat({Le16(0), Le16(2), Le16(2), {1, 0}})}) {
        ClipMovie c(cut);
        ASSERT_EQ(c.movie->DrawFrame(0, 0), 0);
        ASSERT_NE(c.Sprite(), nullptr);
        c.Sprite()->behaviors.DoEvent(kVYEventEnterFrame);
        EXPECT_TRUE(c.Queue().empty());
    }
}

TEST(FlashClipEvents, EventInfoLimits) {
    EXPECT_EQ(GetEventIndex(kVYEventLoad), 0);
    EXPECT_EQ(GetEventIndex(kVYEventData), 8);
    EXPECT_EQ(GetEventIndex(3), -1);
    EventInfo info;
    EXPECT_EQ(info.IsDirty(3), 1);
    info.SetDirty(kVYEventData);
    EXPECT_EQ(info.IsDirty(kVYEventData), 1);
    info.SetDirty(kVYEventKeyUp);
    EXPECT_EQ(info.IsDirty(kVYEventKeyUp), 0);
    info.Clear(kVYEventData);
    EXPECT_EQ(info.IsDirty(kVYEventData), 0);
}

}  // namespace
}  // namespace flash
