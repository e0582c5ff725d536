// Fixtures of the music media handler's tests: a recording stand-in for the tune player, tune words and
// music sample descriptions, and a movie of one music track written in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/musicmedia_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/temp_dir.h"

namespace music_media_test {

using Words = std::vector<uint32_t>;

// ---- A recording tune player ----

struct Segment {
    Words tune;
    Fixed rate;
    SInt32 start, stop;
    UInt32 flags;
    TuneCallBackProcPtr done;
    RefConType refCon;
    // The caller's own pointer, null when no tune was passed. The words are copied into tune, so
    // reading through this one needs the caller's buffer to be still alive.
    const UInt8* address;
};

// State of one open player instance: FOpen allocates it and stores it as the instance's storage,
// and FClose deletes it. A pointer to it must not be used after the instance closes.
struct FakeTune {
    ComponentInstance self = nullptr;
    int index = 0;
    Words header;
    std::vector<Segment> queue;  // under qlock: completion threads of the tests read it
    std::mutex qlock;
    // Returns a copy, so a test can walk the segments without holding qlock while other threads
    // change the queue.
    std::vector<Segment> Snapshot() {
        std::lock_guard<std::mutex> hold(qlock);
        return queue;
    }
};

// One log shared by all fake players, each call prefixed with its player's index, so that the
// order of calls across players can be checked too.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<FakeTune*> players;
    int opened = 0;
    // Takes the recorder's lock, so it must not be called while that lock is held. The handlers
    // below also call it outside qlock, which keeps the two locks from ever nesting.
    void Add(FakeTune* t, const std::string& s) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(std::to_string(t->index) + " " + s);
    }
    // Swapping empties the log, so the next Take returns only the calls made after this one.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};
inline Recorder& Rec() {
    static Recorder r;
    return r;
}

// The division rounds down, so one to three bytes left over at the end are ignored: 10 bytes give
// 2 words.
inline Words WordsOf(const UInt8* p, size_t bytes) {
    Words w(bytes / 4);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = music::TuneWord(p + 4 * i);
    return w;
}

inline VYStatus FOpen(FakeTune*, ComponentInstance self) {
    auto* t = new FakeTune;
    t->self = self;
    // Incremented before use, so the first player opened after a reset of the counter is number 1.
    t->index = ++Rec().opened;
    SetComponentInstanceStorage(self, t);
    std::lock_guard<std::mutex> hold(Rec().lock);
    Rec().players.push_back(t);
    return kErrNone;
}
inline VYStatus FClose(FakeTune* t, ComponentInstance) {
    std::lock_guard<std::mutex> hold(Rec().lock);
    // Taken off the list before the delete, so players holds no pointer to freed memory.
    std::erase(Rec().players, t);
    delete t;
    return kErrNone;
}
inline VYStatus FGetTimeBase(FakeTune*, TimeBase* tb) {
    *tb = nullptr;
    return kErrNone;
}
inline VYStatus FSetTimeScale(FakeTune* t, VYTimeScale s) {
    Rec().Add(t, "scale " + std::to_string(s));
    return kErrNone;
}
inline VYStatus FGetIndexedNoteChannel(FakeTune* t, SInt32 index, NoteChannel* c) {
    if (c) *c = 0;
    // Index 0 asks for the number of parts, which comes back in place of a status. Any other index
    // just succeeds with channel 0.
    if (index != 0) return kErrNone;
    // The header is kept as host words, while TuneHeaderParts reads bytes, so it is written out
    // again first.
    std::vector<uint8_t> b(t->header.size() * 4);
    for (size_t i = 0; i < t->header.size(); ++i)
        music::PutTuneWord(b.data() + 4 * i, t->header[i]);
    return static_cast<VYStatus>(music::TuneHeaderParts(b.data(), b.size()).size());
}
inline VYStatus FGetStatus(FakeTune* t, TuneStatus* s) {
    std::lock_guard<std::mutex> hold(t->qlock);
    std::memset(s->bytes, 0, sizeof s->bytes);
    int32_t time = 0;
    // Sums the segments' spans without regard to rate: spans 0 to 600 and 0 to 300 give 900.
    // Nothing here plays, so a segment counts until FFlush, or a queue call with flag bit 0,
    // clears the list.
    for (const Segment& q : t->queue)
        time += q.stop - q.start;
    StoreBE16(s->bytes + kTSQueueCount, static_cast<uint16_t>(t->queue.size()));
    // Poses as a queue of 8: three segments leave 5 spots. From 8 upwards it reports 0, since the
    // unsigned subtraction would wrap; FQueueWithSize itself refuses nothing.
    StoreBE16(s->bytes + kTSQueueSpots, static_cast<uint16_t>(t->queue.size() >= 8 ? 0 : 8 - t->queue.size()));
    SetStoredWord(s->bytes, kTSQueueTime, time);
    return kErrNone;
}
inline VYStatus FStop(FakeTune* t, SInt32) {
    Rec().Add(t, "stop");
    return kErrNone;
}
inline VYStatus FFlush(FakeTune* t) {
    Rec().Add(t, "flush");
    std::lock_guard<std::mutex> hold(t->qlock);
    // The segments are dropped without calling their completion procedures.
    t->queue.clear();
    return kErrNone;
}
inline VYStatus FSetVolume(FakeTune* t, Fixed v) {
    char s[32];
    std::snprintf(s, sizeof s, "volume %08X", static_cast<unsigned>(v));
    Rec().Add(t, s);
    return kErrNone;
}
inline VYStatus FPreroll(FakeTune* t) {
    Rec().Add(t, "preroll");
    return kErrNone;
}
inline VYStatus FUnroll(FakeTune* t) {
    Rec().Add(t, "unroll");
    return kErrNone;
}
inline VYStatus FGetNoteAllocator(FakeTune*, ComponentInstance* na) {
    *na = nullptr;
    return kErrNone;
}
inline VYStatus FSetSofter(FakeTune* t, SInt32 softer) {
    Rec().Add(t, "softer " + std::to_string(softer));
    return kErrNone;
}
inline VYStatus FTask(FakeTune*) { return kErrNone; }
inline VYStatus FSetBalance(FakeTune* t, SInt32 b) {
    Rec().Add(t, "balance " + std::to_string(b));
    return kErrNone;
}
inline VYStatus FSetSoundLocalization(FakeTune*, Handle data) {
    // The handler owns the handle it is passed and frees it here; the call leaves no entry in the
    // log.
    DisposeHandle(data);
    return kErrNone;
}
inline VYStatus FSetHeaderWithSize(FakeTune* t, const UInt8* header, UInt32 size) {
    t->header = WordsOf(header, size);
    Rec().Add(t, "header " + std::to_string(size));
    return kErrNone;
}
inline VYStatus FSetPartMix(FakeTune* t, SInt32 part, Fixed v, SInt32 b, SInt32 f) {
    Rec().Add(t, "mix " + std::to_string(part) + " " + std::to_string(v) + " " + std::to_string(b) + " " +
                     std::to_string(f));
    return kErrNone;
}
// Logs, for instance, "1 queue 12 rate 1 start 0 stop 600 flags 1" for three words at rate
// 0x10000. Only the whole part of the rate is printed, so 0x18000 also reads as 1. The completion
// procedure is stored, not called.
inline VYStatus FQueueWithSize(FakeTune* t, const UInt8* tune, UInt32 size, Fixed rate, SInt32 start, SInt32 stop,
                        UInt32 flags, TuneCallBackProcPtr done, RefConType refCon) {
    {
        std::lock_guard<std::mutex> hold(t->qlock);
        // Flag bit 0 replaces what is queued instead of adding to it.
        if (flags & 1) t->queue.clear();
        t->queue.push_back(Segment{tune ? WordsOf(tune, size) : Words{}, rate, start, stop, flags, done, refCon, tune});
    }
    char s[96];
    std::snprintf(s, sizeof s, "queue %s rate %d start %d stop %d flags %X", tune ? std::to_string(size).c_str() : "none",
                  rate >> 16, start, stop, flags);
    Rec().Add(t, s);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kFakeRows[] = {
    ROW(ComponentClose, FClose),
    ROW(ComponentOpen, FOpen),
    ROW(TuneGetTimeBase, FGetTimeBase),
    ROW(TuneSetTimeScale, FSetTimeScale),
    ROW(TuneGetIndexedNoteChannel, FGetIndexedNoteChannel),
    ROW(TuneGetStatus, FGetStatus),
    ROW(TuneStop, FStop),
    ROW(TuneFlush, FFlush),
    ROW(TuneSetVolume, FSetVolume),
    ROW(TunePreroll, FPreroll),
    ROW(TuneUnroll, FUnroll),
    ROW(TuneGetNoteAllocator, FGetNoteAllocator),
    ROW(TuneSetSofter, FSetSofter),
    ROW(TuneTask, FTask),
    ROW(TuneSetBalance, FSetBalance),
    ROW(TuneSetSoundLocalization, FSetSoundLocalization),
    ROW(TuneSetHeaderWithSize, FSetHeaderWithSize),
    ROW(TuneSetPartMix, FSetPartMix),
    ROW(TuneQueueWithSize, FQueueWithSize),
};
// clang-format on
constexpr SelectorRange kFakeRanges[] = {{0x20}};
constexpr SelectorTable kFakeTable{kFakeRows, 4, kFakeRanges};
inline VYStatus FakeEntry(ComponentParameters* p, void* storage) { return DispatchFromTable<kFakeTable>(p, storage); }

inline Component FakeTunePlayer() {
    // The static registers the component once per process; later calls return the same one.
    static Component c = RegisterComponentWithEntry(
        ComponentRegistration{{FourCC("tune"), FourCC("fake"), FourCC("test"), 0, 0}, FakeEntry, "Fake tune", nullptr, 1});
    return c;
}

// ---- Tune words ----

inline uint32_t Note(int32_t part, int32_t pitch, int32_t velocity, int32_t duration) {
    // Duration fills bits 0 to 10, velocity 11 to 17, pitch less 32 bits 18 to 23, and part 24 to
    // 28. Part 1, pitch 60, velocity 100, duration 600 gives 0x21732258. Nothing is masked, so a
    // pitch outside 32 to 95 or a duration above 2047 spoils the neighbouring fields.
    return 0x20000000u | uint32_t(part) << 24 | uint32_t(pitch - 32) << 18 | uint32_t(velocity) << 11 |
           uint32_t(duration);
}
// The mask keeps the top byte zero, so durations beyond 24 bits are cut.
inline uint32_t Rest(int32_t d) { return static_cast<uint32_t>(d) & 0xFFFFFF; }

inline Words NoteRequestHeader(std::initializer_list<int32_t> parts) {
    Words h;
    for (int32_t p : parts) {
        Words data(21, 0);
        data[0] = 0x00020000;  // polyphony 2
        data[2] = FourCC("ss  ");
        music::AppendGeneral(h, p, music::kGeneralNoteRequest, data);
    }
    return h;
}

// Builds a 20-byte fixed part followed by the header words: 24 words make 116 bytes. A sizeField
// of 0 or more is written as the size instead, while the handle keeps its real length, for
// descriptions that misstate their size. The caller owns the handle until it goes to MusicMovie.
inline Handle Description(const Words& header, uint32_t flags = 0, int32_t sizeField = -1) {
    const size_t size = 20 + header.size() * 4;
    Handle d = NewHandleClear(static_cast<Size>(size));
    uint8_t* b = reinterpret_cast<uint8_t*>(*d);
    StoreBE32(b, sizeField < 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(sizeField));
    StoreBE32(b + 4, FourCC("musi"));
    // The data reference index, counted from 1.
    StoreBE16(b + 14, 1);
    StoreBE32(b + 16, flags);
    for (size_t i = 0; i < header.size(); ++i)
        music::PutTuneWord(b + 20 + 4 * i, header[i]);
    return d;
}

inline Words DescriptionHeader(Handle d) {
    // Goes by the handle's length, not the size field, so it also reads a description whose field
    // is wrong.
    const size_t size = static_cast<size_t>(GetHandleSize(d));
    return size < 20 ? Words{} : WordsOf(reinterpret_cast<uint8_t*>(*d) + 20, size - 20);
}

// ---- A movie with one music track ----

struct SampleSpec {
    Words tune;
    TimeValue duration;
    int description;  // index into the descriptions given
};

// Builds the movie, its storage and one music track whose handler talks to the fake player. The
// constructor disposes the description handles it is given, so callers must not use them
// afterwards. Its checks are EXPECTs, since ASSERT cannot be used in a constructor, so building
// goes on after a failure.
class MusicMovie {
  public:
    MusicMovie(const std::vector<Handle>& descriptions, const std::vector<SampleSpec>& samples, bool insert = true) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        // Must precede the media: Player casts an instance's storage to FakeTune, which holds only
        // if the handler opened the fake. The destructor body disposes the movie before this
        // member is released.
        aside = std::make_unique<vistrel::test::BundleComponentsAside>(
            ComponentDescription{FourCC("tune"), 0, 0, 0, 0}, FakeTunePlayer());
        // The recorder outlives each movie, so calls and numbering left by an earlier one are
        // cleared here.
        Rec().Take();
        Rec().opened = 0;
        path = dir.Join("music.mov");
        EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
        EXPECT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
                  kErrNone);
        SetMovieTimeScale(movie, 600);
        track = NewMovieTrack(movie, 0, 0, 0x100);
        // Media and movie both count 600 units a second, so a sample's duration is the same number
        // in either.
        media = NewTrackMedia(track, FourCC("musi"), 600, ref, FourCC("url "));
        EXPECT_NE(media, nullptr);
        mh = GetMediaHandler(media);
        EXPECT_EQ(BeginMediaEdits(media), kErrNone);
        for (const SampleSpec& s : samples) {
            Handle h = NewHandle(static_cast<Size>(s.tune.size() * 4));
            for (size_t i = 0; i < s.tune.size(); ++i)
                music::PutTuneWord(reinterpret_cast<uint8_t*>(*h) + 4 * i, s.tune[i]);
            // The description index is not range-checked, so each sample must name an entry of
            // descriptions.
            EXPECT_EQ(AddMediaSample(media, h, 0, static_cast<UInt32>(GetHandleSize(h)), s.duration,
                                     descriptions[static_cast<size_t>(s.description)], 1, 0, nullptr),
                      kErrNone);
            DisposeHandle(h);
        }
        EXPECT_EQ(EndMediaEdits(media), kErrNone);
        for (Handle d : descriptions)
            DisposeHandle(d);
        // Without insert the samples are in the media but the track stays empty, for tests that
        // place the edits themselves.
        if (insert) {
            EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000), kErrNone);
        }
        // Drops what building the movie logged. The opened counter is not reset again, so players
        // opened meanwhile keep their numbers.
        Rec().Take();
    }
    ~MusicMovie() {
        DisposeMovie(movie);
        if (storage) CloseMovieStorage(storage);
        DisposeHandle(ref);
    }
    // Returns null if the handler reports an error or has no such player. The handler keeps the
    // instance, so the result lasts only until FClose.
    FakeTune* Player(int k) {
        ComponentInstance p = nullptr;
        if (MusicMediaGetIndexedTunePlayer(mh, k, &p) != kErrNone || !p) return nullptr;
        return static_cast<FakeTune*>(GetComponentInstanceStorage(p));
    }
    // Drains the whole log: calls other than queue ones are discarded and a later Take will not
    // see them.
    std::vector<std::string> Queued() {
        std::vector<std::string> out;
        for (const std::string& c : Rec().Take())
            if (c.find("queue") != std::string::npos) out.push_back(c);
        return out;
    }
    ScopedTempDir dir;
    std::string path;
    std::unique_ptr<vistrel::test::BundleComponentsAside> aside;
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance mh = nullptr;
};

// Takes the words by value, so the caller's tune stays without the marker.
inline Words WithEnd(Words w) {
    w.push_back(music::kEndMarker);
    return w;
}

}  // namespace music_media_test
