// The timeline: the DoAction blocks each frame queues against the DoAction tags yaswfp sees in
// that frame; seeks forward and back (the hold in the recording display's log); the end of the
// movie with and without looping; waiting for data; labels; the tag walk of clip actions.
#include <gtest/gtest.h>

#include <algorithm>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using testing::DoActionBlock;
using testing::MovieBytes;
using testing::MovieTruth;
using testing::ReadMovieFile;

// One queued block as byte offsets into its movie's data, so that it can be compared with the
// offsets in the fixture's truth.
struct Queued {
    int32_t start;
    int32_t end;
    bool operator==(const Queued& o) const { return start == o.start && end == o.end; }
};

// Returns the queued blocks in order and empties the queue, so the next call sees only what was
// queued since. Many tests call it just to discard earlier blocks. The pointers become offsets by
// subtracting t->data, which has a meaning only for entries of t, hence the check on the thread.
std::vector<Queued> TakeQueue(SPlayer& p, ScriptThread* t) {
    std::vector<Queued> out;
    for (int i = 0; i < p.actionList.count; ++i) {
        const ActionEntry& e = p.actionList.entries[i];
        EXPECT_EQ(e.thread, t);
        out.push_back({static_cast<int32_t>(e.code - t->data), static_cast<int32_t>(e.end - t->data)});
    }
    p.actionList.Clear();
    return out;
}

// Brings the truth into the same type as TakeQueue's result, so one == compares count, order and
// both offsets.
std::vector<Queued> Expected(const std::vector<DoActionBlock>& blocks) {
    std::vector<Queued> out;
    for (const DoActionBlock& b : blocks) out.push_back({b.start, b.end});
    return out;
}

// A player with a recording display and the named fixture loaded whole into level 0.
struct Loaded {
    explicit Loaded(const std::string& name) : display(&player) {
        if (name == "importer.swf") {
            // Its library, loaded whole beforehand: the import resolves at its tag.
            ScriptPlayer* lib = player.OpenAssetPlayer(player.LoadAssets("library.swf"));
            lib->url = CreateStr("library.swf");
            libraryBytes = ReadMovieFile("library.swf");
            lib->PushDataBuf(libraryBytes.data(), static_cast<long>(libraryBytes.size()));
            lib->SetDataComplete(1);
            // Drops what loading the library logged, so that a test's log starts with the movie
            // itself.
            display.Take();
        }
        bytes = ReadMovieFile(name);
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    }
    // Must stay ahead of display: members are built in declaration order, and display is
    // constructed with the player's address.
    HeadlessPlayer player;
    RecordingDisplay display;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> libraryBytes;
    ScriptPlayer* movie = nullptr;
};

TEST(FlashTimeline, EveryFrameQueuesItsDoActionTags) {
    const auto truths = testing::ReadMovieTruths();
    for (const MovieTruth& t : truths) {
        Loaded l(t.name);
        const int frames = static_cast<int>(t.showFrameEnds.size());
        for (int f = 0; f < frames; ++f) {
            // A new movie stands at frame -1, so call number f + 1 brings it to frame f.
            l.movie->DoFrame(1, 0);
            ASSERT_EQ(l.movie->currentFrame, f) << t.name;
            // After a step the position is just past the frame's ShowFrame tag, which is where the
            // next step starts reading.
            EXPECT_EQ(l.movie->position, t.showFrameEnds[static_cast<size_t>(f)]) << t.name << " frame " << f;
            const auto got = TakeQueue(l.player, l.movie);
            EXPECT_TRUE(got == Expected(t.BlocksOf(f))) << t.name << " frame " << f << ": " << got.size() << " blocks";
            for (const Queued& q : got) {
                // The block's first action as yaswfp names it: ActionPush is 0x96, stop 0x07, play 0x06.
                const uint8_t code = l.movie->data[q.start];
                // Kept in a local so that both iterators passed to find_if, and the end() compared
                // below, come from the same vector.
                const auto b = t.BlocksOf(f);
                const auto it = std::find_if(b.begin(), b.end(), [&](const DoActionBlock& x) { return x.start == q.start; });
                ASSERT_NE(it, b.end());
                // Any other name falls through to 0x06, so a fixture whose block starts with a
                // different action needs its own case here.
                const uint8_t want = it->first == "ActionPush" ? 0x96 : it->first == "ActionStop" ? 0x07 : 0x06;
                EXPECT_EQ(code, want) << t.name << " frame " << f;
            }
            const auto label = t.labels.find(f);
            if (label != t.labels.end()) {
                ASSERT_NE(l.movie->frameLabel, nullptr);
                EXPECT_STREQ(l.movie->frameLabel, label->second.c_str()) << t.name << " frame " << f;
            }
        }
    }
}

TEST(FlashTimeline, SetBackgroundColorReachesTheDisplay) {
    Loaded l("frames.swf");
    // Clears the log of the load, as the comparison below is against the whole log.
    l.display.Take();
    // From frame -1 this plays frames 0 and 1 in one call. The focus is saved and cleared once
    // around both, not once per frame, and a forward step opens no hold.
    l.movie->DrawFrame(1, 0);
    const auto log = l.display.Take();
    const std::vector<std::string> want = {"SaveFocus", "SetBackgroundColor 102030 alpha 255 priority 1",
                                           "SetBackgroundColor FF0080 alpha 255 priority 1", "ClearSavedFocus"};
    EXPECT_EQ(log, want);
}

TEST(FlashTimeline, ForwardSeekQueuesOnlyTheTargetFrame) {
    const auto truths = testing::ReadMovieTruths();
    const MovieTruth& t = testing::TruthOf(truths, "frames.swf");
    Loaded l("frames.swf");
    l.movie->DrawFrame(0, 1);
    TakeQueue(l.player, l.movie);
    // Passes frames 1 to 4 on the way. Frame 3 has two blocks of its own, so the comparison below
    // would fail if passed frames queued theirs.
    EXPECT_EQ(l.movie->DrawFrame(5, 1), 0);
    EXPECT_EQ(l.movie->currentFrame, 5);
    EXPECT_TRUE(TakeQueue(l.player, l.movie) == Expected(t.BlocksOf(5)));
    EXPECT_EQ(l.movie->seeking, 0);
}

TEST(FlashTimeline, BackwardSeekReplaysUnderAHold) {
    const auto truths = testing::ReadMovieTruths();
    const MovieTruth& t = testing::TruthOf(truths, "frames.swf");
    Loaded l("frames.swf");
    l.movie->DrawFrame(5, 1);
    TakeQueue(l.player, l.movie);
    l.display.Take();
    // Going back means running the movie again from its start, which is why both background
    // colours show up in the log a second time. They fall between BeginHold and FinishHold, while
    // the focus calls lie outside the hold.
    EXPECT_EQ(l.movie->DrawFrame(3, 1), 0);
    EXPECT_EQ(l.movie->currentFrame, 3);
    EXPECT_TRUE(TakeQueue(l.player, l.movie) == Expected(t.BlocksOf(3)));
    const std::vector<std::string> want = {"SaveFocus",
                                           "BeginHold",
                                           "SetBackgroundColor 102030 alpha 255 priority 1",
                                           "SetBackgroundColor FF0080 alpha 255 priority 1",
                                           "FinishHold",
                                           "ClearSavedFocus"};
    EXPECT_EQ(l.display.Take(), want);
    // Zero means that each hold begun was also finished; a count left over would keep the display
    // held after the seek.
    EXPECT_EQ(l.display.holds, 0);
    // Backward to 2 replays 0-2 and queues frame 2's blocks (none).
    EXPECT_EQ(l.movie->DrawFrame(2, 1), 0);
    EXPECT_EQ(l.movie->currentFrame, 2);
    // Frame 0 does have a block, as EndLoopsOrStops counts, so an empty queue shows that replayed
    // frames queue nothing.
    EXPECT_TRUE(TakeQueue(l.player, l.movie).empty());
}

TEST(FlashTimeline, DrawingTheCurrentFrameOrAnEarlierOneWithoutSeekDoesNothing) {
    Loaded l("frames.swf");
    l.movie->DrawFrame(3, 0);
    TakeQueue(l.player, l.movie);
    l.display.Take();
    const int32_t at = l.movie->position;
    // The current frame, two earlier ones and the value before the first frame. Each returns 0,
    // which means nothing to do rather than an error.
    for (int n : {3, 2, 0, -1}) {
        EXPECT_EQ(l.movie->DrawFrame(n, 0), 0) << n;
        EXPECT_EQ(l.movie->currentFrame, 3);
        // An unchanged position shows that no tag was read.
        EXPECT_EQ(l.movie->position, at);
    }
    // Not even SaveFocus is logged, so the call returns before it touches the display.
    EXPECT_TRUE(l.display.Take().empty());
    EXPECT_EQ(l.player.actionList.count, 0);
}

TEST(FlashTimeline, EndLoopsOrStops) {
    for (int loop : {1, 0}) {
        Loaded l("frames.swf");
        l.movie->loop = loop;
        // The movie has frames 0 to 7, so eight steps from -1 end on the last one. The ninth step
        // below is the one that meets the end.
        for (int f = 0; f < 8; ++f) l.movie->DoFrame(1, 0);
        ASSERT_EQ(l.movie->currentFrame, 7);
        TakeQueue(l.player, l.movie);
        l.movie->DoFrame(1, 0);
        if (loop) {
            // The rewind and the drawing of frame 0 happen in the same step, so no step is lost at
            // the loop.
            EXPECT_EQ(l.movie->currentFrame, 0);
            EXPECT_EQ(l.movie->playing, 1);
            EXPECT_EQ(TakeQueue(l.player, l.movie).size(), 1u);  // frame 0's block, rebuilt
        } else {
            // Without looping the last frame stays shown and only playing changes.
            EXPECT_EQ(l.movie->currentFrame, 7);
            EXPECT_EQ(l.movie->playing, 0);
        }
    }
}

TEST(FlashTimeline, LoopingOneFrameMovieStops) {
    Loaded l("loop1.swf");
    l.movie->DoFrame(1, 0);
    EXPECT_EQ(l.movie->currentFrame, 0);
    // With a single frame there is no other frame to go round to, so the step at the end stops the
    // movie instead of drawing frame 0 again.
    l.movie->DoFrame(1, 0);
    EXPECT_EQ(l.movie->currentFrame, 0);
    EXPECT_EQ(l.movie->playing, 0);
    EXPECT_EQ(l.movie->atEnd, 1);
}

// Data cut inside frame 3's second block: the step to 3 waits (1) having queued the first block;
// after the next push it goes on and queues the second once.
TEST(FlashTimeline, DataCutInAFrameWaitsAndGoesOn) {
    const auto truths = testing::ReadMovieTruths();
    const MovieTruth& t = testing::TruthOf(truths, "frames.swf");
    const auto b = ReadMovieFile("frames.swf");
    const auto blocks = t.BlocksOf(3);
    ASSERT_EQ(blocks.size(), 2u);
    // One byte short of the second block's end, so that tag's header is there but its data is not
    // complete.
    const long cut = blocks[1].end - 1;
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), cut);
    // framesLoaded is the index of the last complete frame, not a count: frames 0, 1 and 2 are
    // whole, which gives 2.
    EXPECT_EQ(m->framesLoaded, 2);
    for (int i = 0; i < 5; ++i) m->DoFrame(1, 0);
    EXPECT_EQ(m->currentFrame, 2);  // held to the frames loaded
    TakeQueue(p, m);
    // DrawFrame, unlike DoFrame, is not held to the frames loaded. It enters frame 3, queues the
    // first block and returns 1 at the incomplete tag. currentFrame stays 2 because frame 3's
    // ShowFrame has not been reached.
    EXPECT_EQ(m->DrawFrame(3, 0), 1);
    EXPECT_EQ(m->currentFrame, 2);
    // Waiting for data is not a stop; the movie must still be playing when the rest arrives.
    EXPECT_EQ(m->playing, 1);
    m->PushDataBuf(b.data() + cut, static_cast<long>(b.size()) - cut);
    // Goes on from the tag where it stopped, not from the start of the frame; otherwise the first
    // block would be queued twice.
    EXPECT_EQ(m->DrawFrame(3, 0), 0);
    EXPECT_EQ(m->currentFrame, 3);
    // The queue was not taken during the wait, so it holds the first block from before the push
    // and the second from after it.
    EXPECT_TRUE(TakeQueue(p, m) == Expected(blocks));
}

// Frames loaded reads 16000 once the whole movie is there; a movie of more frames still plays them
// all (the limit holds only while the movie arrives).
TEST(FlashTimeline, CompleteMovieOfMoreThan16000FramesPlaysThemAll) {
    MovieBytes mb(16005);
    for (int i = 0; i < 16005; ++i) mb.Show();
    mb.End();
    const auto b = mb.Bytes();
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    // The last 6 bytes are three 2-byte tags: two ShowFrames and the End. That leaves 16003
    // complete frames, the last of which has index 16002.
    m->PushDataBuf(b.data(), static_cast<long>(b.size()) - 6);
    EXPECT_EQ(m->framesLoaded, 16002);  // the last two ShowFrames and the End are not there
    m->PushDataBuf(b.data() + b.size() - 6, 6);
    EXPECT_EQ(m->framesLoaded, 16000);
    // Looping is off so that the steps past the end cannot wrap round and hide where the movie
    // stopped.
    m->loop = 0;
    // 16005 steps reach frame 16004 from -1; the five left over check that it stays there.
    for (int i = 0; i < 16010; ++i) m->DoFrame(1, 0);
    EXPECT_EQ(m->currentFrame, 16004);
    EXPECT_EQ(m->playing, 0);
}

TEST(FlashTimeline, ErrorStateStopsPlaying) {
    // Both negative states must come back unchanged. -2 is also what DrawFrame returns when the
    // root cannot be placed for lack of memory.
    for (int32_t error : {-1, -2}) {
        Loaded l("frames.swf");
        l.movie->DoFrame(1, 0);
        l.movie->errorState = error;
        EXPECT_EQ(l.movie->DrawFrame(4, 0), error);
        EXPECT_EQ(l.movie->DoTag(), error) << "the tag runs and the error comes back";
        // DoFrame turns the error into a stop: playing goes to 0, so the movie does not try the
        // same step again and again.
        l.movie->DoFrame(1, 0);
        EXPECT_EQ(l.movie->playing, 0);
    }
}

TEST(FlashTimeline, NoHeaderWaitsAndUnloadedDoesNothing) {
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    // With no data there is no header to read, so the answer is 1, wait, and not an error.
    EXPECT_EQ(m->DrawFrame(0, 0), 1);
    const auto b = ReadMovieFile("frames.swf");
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    // Set after the whole file is in, so only this flag can be what keeps the movie at frame -1.
    // DrawFrame then returns 0, so a caller does not wait for it.
    m->unloaded = 1;
    EXPECT_EQ(m->DrawFrame(3, 0), 0);
    EXPECT_EQ(m->currentFrame, -1);
    m->DoFrame(1, 0);
    EXPECT_EQ(m->currentFrame, -1);
}

// A movie's first frame makes and places its level root.
TEST(FlashTimeline, FirstFramePlacesTheLevelRoot) {
    HeadlessPlayer p;
    RecordingDisplay d(&p);
    ScriptPlayer* m = p.Level0();
    // Leaves the movie without a root object, as checked below, so that the first frame has to
    // make one.
    m->ClearScript();
    ASSERT_EQ(m->rootObject, nullptr);
    const auto b = ReadMovieFile("frames.swf");
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    d.Take();
    EXPECT_EQ(m->DrawFrame(0, 0), 0);
    const auto log = d.Take();
    ASSERT_FALSE(log.empty());
    // The root comes first in the log, ahead of the SaveFocus that opens the logs of movies that
    // already have their root.
    EXPECT_EQ(log[0], "PlaceObject depth 0 char 0xFFFE type 98 flags 0x02 identity");
    ASSERT_NE(m->rootObject, nullptr);
    EXPECT_EQ(m->rootObject->thread, m);
    EXPECT_EQ(m->rootObject->parent, &p.displayRoot);
    // The root is also entered as a character, under the same id and type that the display was
    // given.
    SCharacter* root = m->FindCharacter(0xFFFE);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, 98);
    // Placed once.
    m->DrawFrame(1, 0);
    // Later frames find the root in place and must not place it again.
    for (const std::string& line : d.Take()) EXPECT_EQ(line.find("PlaceObject"), std::string::npos);
}

TEST(FlashTimeline, RootThatCannotBePlacedIsOutOfMemory) {
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->ClearScript();
    const auto b = ReadMovieFile("frames.swf");
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    // Allocation failures are on for the DrawFrame call alone. Its result is kept in r so that
    // they are off again before the checks run.
    EngineFailAllocation(1, true);
    const int r = m->DrawFrame(0, 0);
    EngineFailAllocation(0);
    EXPECT_EQ(r, -2);
    // The frame was not reached, so the movie still stands before its first frame.
    EXPECT_EQ(m->currentFrame, -1);
}

TEST(FlashTimeline, PlayRewindsANonLoopingTimelineAtItsEnd) {
    Loaded l("frames.swf");
    l.movie->loop = 0;
    l.movie->Seek(7);
    EXPECT_EQ(l.movie->playing, 0);
    // At the last frame of a movie that does not loop there is nothing left to play, so Play goes
    // back to frame 0 first.
    l.movie->Play(1);
    EXPECT_EQ(l.movie->currentFrame, 0);
    EXPECT_EQ(l.movie->playing, 1);
    l.movie->Seek(3);
    l.movie->Play(1);  // not at the end: stays
    EXPECT_EQ(l.movie->currentFrame, 3);
    l.movie->StopPlay();
    EXPECT_EQ(l.movie->playing, 0);
    // A negative target is taken as frame 0.
    l.movie->Seek(-4);
    EXPECT_EQ(l.movie->currentFrame, 0);
}

TEST(FlashTimeline, FindLabel) {
    MovieBytes mb(3);
    mb.Tag(43, testing::Text("INTRO"));
    mb.Show();
    mb.Tag(43, testing::Text("Intro2"), true);
    mb.Show();
    // Offset of the third label's tag. The first push ends 3 bytes later, after that tag's 2-byte
    // header and one byte of its text, so the search meets a tag whose data has not all come.
    const int32_t cut = static_cast<int32_t>(mb.size());
    mb.Tag(43, testing::Text("later"));
    mb.Show();
    mb.End();
    const auto b = mb.Bytes();
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), cut + 3);
    m->DrawFrame(0, 0);
    const int32_t at = m->position;
    // Case is ignored here: "Intro" finds "INTRO".
    EXPECT_EQ(m->FindLabel("Intro", 0), 0);
    EXPECT_EQ(m->FindLabel("intro2", 0), 1);
    // The whole label has to match; a prefix of "INTRO" is not enough.
    EXPECT_EQ(m->FindLabel("Intr", 0), -1);
    EXPECT_EQ(m->FindLabel("later", 0), -1);  // beyond the loaded data
    EXPECT_EQ(m->FindLabel("intro", 1), -1);
    // FindLabel walks the tags with the movie's own reader and must put the position back, or the
    // next frame would be drawn from the wrong place.
    EXPECT_EQ(m->position, at);
    m->PushDataBuf(b.data() + cut + 3, static_cast<long>(b.size()) - cut - 3);
    // The same label is found once its tag is complete, so an earlier failed search leaves nothing
    // behind that blocks it.
    EXPECT_EQ(m->FindLabel("LATER", 0), 2);
}

// A FrameLabel without its terminator reads as empty and stops at its tag's end.
TEST(FlashTimeline, UnterminatedLabelStaysInItsTag) {
    MovieBytes mb(2);
    // The text has no zero byte, so the DoAction tag's bytes follow it directly. A read that
    // ignored the tag end would run on into them.
    mb.Tag(43, testing::Text("abc", false));
    mb.Tag(12, {0x07, 0x00});
    mb.Show();
    mb.End();
    const auto b = mb.Bytes();
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    EXPECT_EQ(m->DrawFrame(0, 0), 0);
    ASSERT_NE(m->frameLabel, nullptr);
    EXPECT_STREQ(m->frameLabel, "");
    // The DoAction after the label was still found and queued, so reading resumed exactly at the
    // label tag's end.
    EXPECT_EQ(p.actionList.count, 1);
    // The search reads the label as empty too, in agreement with frameLabel.
    EXPECT_EQ(m->FindLabel("abc", 0), -1);
}

TEST(FlashTimeline, LocalDoTagsStopsAtTheEndOfItsData) {
    MovieBytes mb;
    // Size of the movie header, which the walk must skip, as LocalDoTags expects its start to be
    // at a tag.
    const size_t head = mb.size();
    mb.Tag(12, {0x07, 0x00});
    mb.Tag(100, std::vector<uint8_t>(70, 1));  // long form
    const size_t endTag = mb.size();
    mb.End();
    // Placed after the End tag to show that the walk stops at End and not at the end of the data.
    mb.Show();
    const auto b = mb.Bytes();
    const unsigned char* start = b.data() + head;
    struct Case {
        const char* what;
        size_t length;
        long want;
    };
    // The result is the number of bytes walked. The first tag takes 2 + 2 bytes and the long one 6
    // + 70, so endTag - head is 80. The ended case gives 82 of the 84 bytes passed. Cut to 70
    // bytes, inside the long tag, the walk gives 70 and never goes beyond the length given.
    const Case cases[] = {
        {"ended", b.size() - head, static_cast<long>(endTag + 2 - head)},
        {"no End: the extent given", endTag - head, static_cast<long>(endTag - head)},
        {"cut inside the long tag", endTag - head - 10, static_cast<long>(endTag - head - 10)},
        {"one byte", 1, 1},
        {"nothing", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptThread::LocalDoTags(start, start + c.length), c.want) << c.what;
}

// An asset library's main timeline runs its definitions (FreeCharacter here) and none of its
// control tags (no background, no queued block, no frame counted).
TEST(FlashTimeline, AssetLibraryRunsDefinitionsOnly) {
    MovieBytes mb(2);
    mb.Tag(3, {9, 0});
    mb.Tag(9, {1, 2, 3});
    mb.Tag(12, {0x07, 0x00});
    mb.Tag(43, testing::Text("lib"));
    mb.Show();
    mb.Show();
    mb.End();
    const auto b = mb.Bytes();
    HeadlessPlayer p;
    RecordingDisplay d(&p);
    ScriptPlayer* lib = p.OpenAssetPlayer(0);
    // Made before the data arrives, so that the FreeCharacter tag has a character to free and its
    // effect can be seen.
    ASSERT_NE(lib->CreateCharacter(9), nullptr);
    lib->PushDataBuf(b.data(), static_cast<long>(b.size()));
    d.Take();
    // Marking the data complete comes after the push; the checks below describe the library once
    // both are done.
    lib->SetDataComplete(1);
    EXPECT_EQ(lib->assetsReady, 1);
    EXPECT_EQ(lib->FindCharacter(9), nullptr);
    // Still -1 although the data holds two ShowFrames, while atEnd shows that the walk did get to
    // the end.
    EXPECT_EQ(lib->currentFrame, -1);
    EXPECT_EQ(lib->frameLabel, nullptr);
    EXPECT_EQ(lib->atEnd, 1);
    EXPECT_EQ(p.actionList.count, 0);
    EXPECT_TRUE(d.Take().empty());
}

TEST(FlashTimeline, FreeCharacterTagFreesTheId) {
    MovieBytes mb(1);
    mb.Tag(3, {9, 0});
    // Freeing an id that was never defined must do nothing: DrawFrame below still returns 0.
    mb.Tag(3, {77, 0}, true);  // never defined
    mb.Show();
    mb.End();
    const auto b = mb.Bytes();
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    // Made before the frame is drawn, since the tag takes effect when DrawFrame runs it and not
    // when the data is pushed.
    ASSERT_NE(m->CreateCharacter(9), nullptr);
    EXPECT_EQ(m->DrawFrame(0, 0), 0);
    EXPECT_EQ(m->FindCharacter(9), nullptr);
}

}  // namespace
}  // namespace flash
