// The music media handler over movies with music tracks written here, its tune players replaced by a
// recording stand-in: header cleaning, the part calls, volume and balance, and the segments queued along
// the edits forwards and backwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "tests/music/mediahandler/music_media_fixtures.h"

using namespace music_media_test;

TEST(MusicMedia, TheComponent) {
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1})))}, {{WithEnd({Note(1, 60, 100, 300), Rest(600)}), 600, 0}});
    ASSERT_NE(m.mh, nullptr);
    EXPECT_EQ(CallComponentVersion(m.mh), 0x00040015);
    EXPECT_EQ(CallComponentCanDo(m.mh, kMusicMediaSetPartMixSelect), 1);
    EXPECT_EQ(CallComponentCanDo(m.mh, kMediaSetSoundLocalizationDataSelect), 1);
    // Selectors of the generic base answer from it.
    EXPECT_EQ(CallComponentCanDo(m.mh, kMediaSetHandlerCapabilitiesSelect), 1);
    Boolean has = false;
    EXPECT_EQ(MediaHasCharacteristic(m.mh, FourCC("ears"), &has), kErrNone);
    EXPECT_TRUE(has);
    Str255 name{};
    SInt32 language = -1;
    EXPECT_EQ(MediaGetName(m.mh, name, 1, &language), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Music");
    EXPECT_EQ(language, 0);
    // Index checks, and the part count of the header.
    ComponentInstance p = nullptr;
    EXPECT_EQ(MusicMediaGetIndexedTunePlayer(m.mh, 0, &p), kErrParam);
    EXPECT_EQ(MusicMediaGetIndexedTunePlayer(m.mh, 2, &p), kErrParam);
    EXPECT_NE(m.Player(1), nullptr);
    EXPECT_EQ(MusicMediaGetPartCount(m.mh, 1), 1);
    EXPECT_EQ(MusicMediaGetPartCount(m.mh, 2), kErrParam);
}

TEST(MusicMedia, HeaderCleaning) {
    struct Case {
        const char* name;
        Words header;
        int32_t sizeField;
        Words played;  // what the tune player is given
        bool writtenBack;
    };
    const Words request = NoteRequestHeader({1});
    Words badLast = request;
    badLast.back() = (badLast.back() & 0xFFFF0000u) | 7;  // last word's length differs from the first's
    const Case cases[] = {
        {"as stored", WithEnd(request), -1, WithEnd(request), false},
        {"no end marker", request, -1, WithEnd(request), true},
        {"last word's length", WithEnd(badLast), -1, WithEnd(request), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicMovie m({Description(c.header, 0, c.sizeField)}, {{WithEnd({Rest(600)}), 600, 0}});
        FakeTune* t = m.Player(1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->header, c.played);
        Handle d = NewHandle(0);
        GetMediaSampleDescription(m.media, 1, d);
        EXPECT_EQ(LoadBE32(*d), static_cast<uint32_t>(GetHandleSize(d)));
        EXPECT_EQ(DescriptionHeader(d), c.writtenBack ? c.played : c.header);
        DisposeHandle(d);
    }
}

TEST(MusicMedia, FlagsScaleAndSofter) {
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1})), 1)}, {{WithEnd({Rest(600)}), 600, 0}});
    ASSERT_NE(m.Player(1), nullptr);
    const auto calls = Rec().Take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "1 scale 600"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "1 softer 0"), calls.end());
}

TEST(MusicMedia, PartMixAndInstrument) {
    MusicMovie m({Description(WithEnd(NoteRequestHeader({3, 5})))}, {{WithEnd({Rest(600)}), 600, 0}});
    Fixed v = 0;
    SInt32 b = 9, f = 9;
    EXPECT_EQ(MusicMediaGetPartMix(m.mh, 1, 2, &v, &b, &f), kErrNone);
    EXPECT_EQ(v, 0x10000);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(MusicMediaSetPartMix(m.mh, 1, 2, 0x8000, -20, 1), kErrNone);
    EXPECT_EQ(MusicMediaGetPartMix(m.mh, 1, 2, &v, &b, &f), kErrNone);
    EXPECT_EQ(v, 0x8000);
    EXPECT_EQ(b, -20);
    EXPECT_EQ(f, 1);
    // Part 1 keeps its default mix; the media keeps its header.
    EXPECT_EQ(MusicMediaGetPartMix(m.mh, 1, 1, &v, &b, &f), kErrNone);
    EXPECT_EQ(v, 0x10000);
    EXPECT_EQ(MusicMediaSetPartMix(m.mh, 2, 1, 0, 0, 0), kErrParam);

    // The note request as a 'tone' and 'ntrq' container.
    VYAtomContainer instrument = nullptr;
    EXPECT_EQ(MusicMediaGetPartInstrument(m.mh, 1, 1, &instrument, 0), kErrNone);
    ASSERT_NE(instrument, nullptr);
    EXPECT_NE(VYFindChildByIndex(instrument, kParentAtomIsContainer, FourCC("tone"), 1, nullptr), 0);
    EXPECT_NE(VYFindChildByIndex(instrument, kParentAtomIsContainer, FourCC("ntrq"), 1, nullptr), 0);
    // Set back on part 2 only in the copy (negative part), then on part 1 in the media too.
    EXPECT_EQ(MusicMediaSetPartInstrument(m.mh, 1, -2, instrument), kErrNone);
    Handle d = NewHandle(0);
    GetMediaSampleDescription(m.media, 1, d);
    EXPECT_EQ(DescriptionHeader(d), WithEnd(NoteRequestHeader({3, 5})));
    VYAtomContainer copy = nullptr;
    EXPECT_EQ(MusicMediaGetPartInstrument(m.mh, 1, 2, &copy, 0), kErrNone);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GetHandleSize(copy), (GetHandleSize(instrument) + 3) / 4 * 4);
    EXPECT_EQ(std::memcmp(*copy, *instrument, static_cast<size_t>(GetHandleSize(instrument))), 0);
    DisposeHandle(copy);
    copy = nullptr;
    EXPECT_EQ(MusicMediaGetPartInstrument(m.mh, 1, 2, &copy, 1), kErrNone);
    EXPECT_NE(VYFindChildByIndex(copy, kParentAtomIsContainer, FourCC("tone"), 1, nullptr), 0);
    VYDisposeAtomContainer(copy);
    EXPECT_EQ(MusicMediaSetPartInstrument(m.mh, 1, 1, instrument), kErrNone);
    GetMediaSampleDescription(m.media, 1, d);
    music::MusicEventWalker w;
    const Words words = DescriptionHeader(d);
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        music::PutTuneWord(bytes.data() + 4 * i, words[i]);
    music::MEWStartWalking(&w, bytes.data(), bytes.data() + bytes.size());
    music::MEWWalk(&w);
    EXPECT_EQ(w.subtype, music::kGeneralAtomicInstrument);
    EXPECT_EQ(w.part, 3);
    DisposeHandle(d);
    // Parts past the event range, and no instrument to get.
    EXPECT_EQ(MusicMediaSetPartInstrument(m.mh, 1, 4096, instrument), kErrParam);
    EXPECT_EQ(MusicMediaSetPartInstrument(m.mh, 1, INT32_MIN, instrument), kErrParam);
    EXPECT_EQ(MusicMediaGetPartInstrument(m.mh, 1, 7, &copy, 0), kErrParam);
    EXPECT_EQ(copy, nullptr);
    VYDisposeAtomContainer(instrument);
}

TEST(MusicMedia, VolumeAndBalance) {
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1})))}, {{WithEnd({Rest(600)}), 600, 0}});
    ASSERT_NE(m.Player(1), nullptr);
    Rec().Take();
    EXPECT_EQ(MediaSetSoundBalance(m.mh, 200), kErrParam);
    EXPECT_EQ(MediaSetSoundBalance(m.mh, 0), kErrNone);
    EXPECT_TRUE(Rec().Take().empty());  // the same value
    EXPECT_EQ(MediaSetSoundBalance(m.mh, -40), kErrNone);
    EXPECT_EQ(Rec().Take(), std::vector<std::string>{"1 balance -40"});
    EXPECT_EQ(MediaGSetVolume(m.mh, 0x00FF), kErrNone);
    EXPECT_EQ(Rec().Take(), (std::vector<std::string>{"1 preroll", "1 volume 0000FFFF", "1 balance -40"}));
    EXPECT_EQ(MediaGSetVolume(m.mh, 0), kErrNone);
    EXPECT_EQ(Rec().Take(), (std::vector<std::string>{"1 unroll", "1 volume 00000000", "1 balance 0"}));
}

TEST(MusicMedia, QueueingAlongTheEdits) {
    // Two samples of 5 s at 600 units a second.
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1})))},
                 {{WithEnd({Note(1, 60, 100, 600), Rest(3000)}), 3000, 0}, {WithEnd({Note(1, 64, 100, 600), Rest(3000)}), 3000, 0}});
    ASSERT_NE(m.Player(1), nullptr);
    Rec().Take();
    EXPECT_EQ(MediaRateChanged(m.mh, 0x10000), kErrNone);
    EXPECT_EQ(m.Queued(), (std::vector<std::string>{"1 queue 12 rate 1 start 0 stop 3000 flags 21",
                                                     "1 queue 12 rate 1 start 0 stop 3000 flags 0"}));
    FakeTune* t = m.Player(1);
    ASSERT_EQ(t->queue.size(), 2u);
    EXPECT_EQ(t->queue[1].tune, WithEnd({Note(1, 64, 100, 600), Rest(3000)}));
    // The next idle queues nothing while both are queued.
    EXPECT_EQ(MediaIdle(m.mh, 0, 0, nullptr, nullptr), kErrNone);
    EXPECT_TRUE(m.Queued().empty());
    // A time jump stops and queues again from the new time, inside the second sample.
    SetMovieTimeValue(m.movie, 4200);
    MediaTimeChanged(m.mh, 4200);
    const auto again = m.Queued();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0], "1 queue 12 rate 1 start 1200 stop 3000 flags 21");
    // Completions lower the use counts; rate 0 stops.
    for (const Segment& s : std::vector<Segment>(t->queue)) {
        TuneStatus st{};
        SetStoredPointer(st.bytes, kTSTune, reinterpret_cast<uintptr_t>(s.address));
        if (s.done) s.done(&st, s.refCon);
    }
    EXPECT_EQ(MediaRateChanged(m.mh, 0), kErrNone);
    const auto stop = Rec().Take();
    EXPECT_NE(std::find(stop.begin(), stop.end(), "1 unroll"), stop.end());
}

TEST(MusicMedia, TwoDescriptionsSilenceTheOtherPlayer) {
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1}))), Description(WithEnd(NoteRequestHeader({2})))},
                 {{WithEnd({Note(1, 60, 100, 600), Rest(1200)}), 1200, 0}, {WithEnd({Note(2, 64, 100, 600), Rest(1200)}), 1200, 1}});
    ASSERT_NE(m.Player(2), nullptr);
    Rec().Take();
    EXPECT_EQ(MediaRateChanged(m.mh, 0x10000), kErrNone);
    EXPECT_EQ(m.Queued(), (std::vector<std::string>{"1 queue 12 rate 1 start 0 stop 1200 flags 21",
                                                     "2 queue none rate 1 start 0 stop 1200 flags 21",
                                                     "1 queue none rate 1 start 0 stop 1200 flags 0",
                                                     "2 queue 12 rate 1 start 0 stop 1200 flags 0"}));
}

TEST(MusicMedia, ReversedTunes) {
    // Part 1's note of 200 ends 100 units before the tune's end; a part change 3 -> 5 at 400.
    const Words tune = WithEnd({Note(1, 60, 100, 200), Rest(400), 0xF0000003u | 3u << 16, 5, 0xC0090003u, Rest(200)});
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1})))}, {{tune, 600, 0}});
    ASSERT_NE(m.Player(1), nullptr);
    Rec().Take();
    SetMovieTimeValue(m.movie, 500);
    EXPECT_EQ(MediaRateChanged(m.mh, -0x10000), kErrNone);
    FakeTune* t = m.Player(1);
    ASSERT_EQ(t->queue.size(), 1u);
    const Segment& s = t->queue[0];
    EXPECT_EQ(s.rate, -0x10000);
    // From inside the piece: 100 units from the sample's end.
    EXPECT_EQ(s.start, 100);
    EXPECT_EQ(s.stop, 600);
    // The part change at 200 from the end is 5 -> 3; the note starts 400 units in (600 - 200).
    const Words expected = WithEnd({Rest(200), 0xF0000003u | 5u << 16, 3, 0xC0090003u, Rest(200), Note(1, 60, 100, 200), Rest(200)});
    EXPECT_EQ(s.tune, expected);
}

TEST(MusicMedia, SampleWithoutEndMarker) {
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1})))}, {{{Note(1, 60, 100, 300), Rest(600)}, 600, 0}});
    ASSERT_NE(m.Player(1), nullptr);
    EXPECT_EQ(MediaRateChanged(m.mh, 0x10000), kErrNone);
    ASSERT_EQ(m.Player(1)->queue.size(), 1u);
    EXPECT_EQ(m.Player(1)->queue[0].tune, WithEnd({Note(1, 60, 100, 300), Rest(600)}));
}

TEST(MusicMedia, InstrumentRecordWrittenBackAsAtomicInstrument) {
    // Part 2's instrument record (no key ranges) and a broken one for part 3 that stays: cleaning ends
    // with the failed conversion's error.
    Words good(22 + 25, 0);  // note request 2 words, tone 19, 1 not read, body 25 words
    good[2] = FourCC("ss  ");
    Words header = NoteRequestHeader({1});
    music::AppendGeneral(header, 2, music::kGeneralInstrument, good);
    MusicMovie m({Description(WithEnd(header))}, {{WithEnd({Rest(600)}), 600, 0}});
    ASSERT_NE(m.Player(1), nullptr);
    Handle d = NewHandle(0);
    GetMediaSampleDescription(m.media, 1, d);
    const Words stored = DescriptionHeader(d);
    std::vector<uint8_t> bytes(stored.size() * 4);
    for (size_t i = 0; i < stored.size(); ++i)
        music::PutTuneWord(bytes.data() + 4 * i, stored[i]);
    music::MusicEventWalker w;
    music::MEWStartWalking(&w, bytes.data(), bytes.data() + bytes.size());
    std::vector<std::pair<int, int>> events;
    for (music::MEWWalk(&w); w.type >= 0; music::MEWWalk(&w))
        events.push_back({w.type == music::kEventGeneral ? w.subtype : -w.type, w.part});
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{1, 1}, {6, 2}, {-3, 0}}));
    EXPECT_EQ(m.Player(1)->header, stored);
    EXPECT_EQ(MusicMediaGetPartCount(m.mh, 1), 2);
    DisposeHandle(d);

    Words bad = NoteRequestHeader({1});
    music::AppendGeneral(bad, 3, music::kGeneralInstrument, Words(4, 0));
    MusicMovie broken({Description(WithEnd(bad))}, {{WithEnd({Rest(600)}), 600, 0}});
    EXPECT_EQ(MusicMediaGetPartCount(broken.mh, 1), kErrParam);
}

TEST(MusicMedia, EmptyAndFastEditsAndRateChanges) {
    // An empty edit of 300, then the sample's 600 units at rate 2 (300 of movie time).
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1})))}, {{WithEnd({Note(1, 60, 100, 300), Rest(600)}), 600, 0}},
                 false);
    ASSERT_EQ(InsertMediaIntoTrack(m.track, 0, -1, 300, 0x10000), kErrNone);
    ASSERT_EQ(InsertMediaIntoTrack(m.track, 300, 0, 600, 0x20000), kErrNone);
    ASSERT_NE(m.Player(1), nullptr);
    Rec().Take();
    EXPECT_EQ(MediaRateChanged(m.mh, 0x10000), kErrNone);
    EXPECT_EQ(m.Queued(), (std::vector<std::string>{"1 queue none rate 1 start 0 stop 300 flags 21",
                                                     "1 queue 12 rate 2 start 0 stop 600 flags 20"}));
    // A rate change in the same direction queues nothing more; to 0 it stops; backwards from the end it
    // plays the reversed tune at rate -2.
    EXPECT_EQ(MediaRateChanged(m.mh, 0x8000), kErrNone);
    EXPECT_TRUE(m.Queued().empty());
    EXPECT_EQ(MediaRateChanged(m.mh, 0), kErrNone);
    const auto stopped = Rec().Take();
    EXPECT_NE(std::find(stopped.begin(), stopped.end(), "1 flush"), stopped.end());
    SetMovieTimeValue(m.movie, 599);
    EXPECT_EQ(MediaRateChanged(m.mh, -0x10000), kErrNone);
    const auto back = m.Queued();
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back[0], "1 queue 16 rate -2 start 2 stop 600 flags 21");
    // A description change stops and plays again.
    EXPECT_EQ(MediaSampleDescriptionChanged(m.mh, 1), kErrNone);
    const auto changed = Rec().Take();
    EXPECT_NE(std::find(changed.begin(), changed.end(), "1 flush"), changed.end());
    EXPECT_NE(std::find(changed.begin(), changed.end(), "1 header 96"), changed.end());
}

TEST(MusicMedia, ALaterStepJoinsTheQueueBehindWhatPlays) {
    const Words tune = WithEnd({Note(1, 60, 100, 600), Rest(3000)});
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1})))}, {{tune, 3000, 0}, {tune, 3000, 0}, {tune, 3000, 0}});
    FakeTune* t = m.Player(1);
    ASSERT_NE(t, nullptr);
    Rec().Take();
    EXPECT_EQ(MediaRateChanged(m.mh, 0x10000), kErrNone);
    EXPECT_EQ(m.Queued().size(), 2u);
    // The first segment ends; at rate 2 the look-ahead doubles, the third piece comes within it and is
    // queued behind the second without starting now (which would flush the player and cut the second off).
    {
        std::lock_guard<std::mutex> hold(t->qlock);
        t->queue.erase(t->queue.begin());
    }
    EXPECT_EQ(MediaRateChanged(m.mh, 0x20000), kErrNone);
    EXPECT_EQ(m.Queued(), std::vector<std::string>{"1 queue 12 rate 1 start 0 stop 3000 flags 0"});
}
