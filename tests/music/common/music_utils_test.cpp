// The music event utilities: the priority queue against the standard library's, growable handles,
// triple lists, note channel states and their difference as a tune, the units and strings, and the
// status guard of the class-written components.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <queue>
#include <random>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "music/common/event_utils.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "music/common/music_status.h"
#include "music/common/music_units.h"

namespace {

using namespace music;

// Checks the shared music helpers one group at a time; each test makes its own objects, so nothing
// carries over from one to the next. The queue runs beside a standard priority queue through
// random additions and removals, and note channel states are compared through the tune words their
// difference yields. The remaining tests probe sizes at their limits, null arguments, ownership of
// handles and the results that exceptions turn into.
QueuedEvent Event(int32_t time, int32_t type = 0, int32_t part = 0, int32_t v1 = 0, int32_t v2 = 0) {
    return QueuedEvent{time, type, part, v1, v2, 0, 0};
}

TEST(MusicQueue, OrdersAsAStandardQueueWithASequenceTiebreak) {
    // The standard queue keeps its greatest element on top, so the later event has to compare as
    // less. Among equal times, the lower sequence number leaves first.
    struct Later {
        bool operator()(const QueuedEvent& a, const QueuedEvent& b) const {
            return a.time > b.time || (a.time == b.time && a.sequence > b.sequence);
        }
    };
    std::priority_queue<QueuedEvent, std::vector<QueuedEvent>, Later> reference;
    EventQueue q = NewEPQ(5000);
    ASSERT_NE(q, nullptr);
    std::mt19937 random(3);
    // Starts at 1 because that is the number the queue gives its first event, as the comparison of
    // sequences below requires.
    uint32_t sequence = 1;
    for (int i = 0; i < 100000; ++i) {
        // Adds on about two steps in three, so the queue grows to its capacity of 5000 and then
        // stays near it. An empty queue forces an addition and a full one a removal.
        if (reference.size() < 5000 && (random() % 3 != 0 || reference.empty())) {
            // Only 50 different times, so ties are common. The type holds the step number and
            // identifies the event.
            QueuedEvent e = Event(static_cast<int32_t>(random() % 50), static_cast<int32_t>(i));
            ASSERT_EQ(AddEventEPQ(q, &e), 0);
            // Set after the addition and only on the local copy: the queue has to number the event
            // by itself.
            e.sequence = sequence++;
            reference.push(e);
        } else {
            QueuedEvent got{};
            ExtractEventEPQ(q, &got);
            ASSERT_EQ(got.type, reference.top().type) << i;
            ASSERT_EQ(got.sequence, reference.top().sequence);
            reference.pop();
        }
        ASSERT_EQ(GetSizeEPQ(q), static_cast<int32_t>(reference.size()));
    }
    DisposeEPQAt(&q);
    EXPECT_EQ(q, nullptr);
}

TEST(MusicQueue, EdgeCases) {
    EventQueue q = NewEPQ(3);
    // Without an event, or without a queue, the earliest time reads as the largest 32-bit value.
    EXPECT_EQ(PeekTopEPQ(q), 0x7FFFFFFF);
    EXPECT_EQ(PeekTopEPQ(nullptr), 0x7FFFFFFF);
    for (int i = 0; i < 3; ++i) {
        const QueuedEvent e = Event(10, i);
        ASSERT_EQ(AddEventEPQ(q, &e), 0);
    }
    // Earlier than everything queued, yet refused: a full queue doesn't push out another event to
    // make room.
    const QueuedEvent extra = Event(1);
    EXPECT_EQ(AddEventEPQ(q, &extra), -1);  // full
    EXPECT_EQ(AddEventEPQ(nullptr, &extra), -1);
    for (int i = 0; i < 3; ++i) {  // equal times leave in the order added
        QueuedEvent out{};
        ExtractEventEPQ(q, &out);
        EXPECT_EQ(out.type, i);
    }
    // Replacing looks at the earliest entry only, with the fields the mask selects.
    const QueuedEvent a = Event(5, 2, 1, 7), b = Event(9, 2, 1, 7);
    AddEventEPQ(q, &a);
    AddEventEPQ(q, &b);
    QueuedEvent later = Event(9, 2, 1, 7, 99);
    EXPECT_EQ(AddOrReplaceEventEPQ(q, &later, 7), 0);
    EXPECT_EQ(GetSizeEPQ(q), 3);  // not the earliest: added
    FlushEPQ(q);
    AddEventEPQ(q, &a);
    // Equals the queued event in all but the last value, so it replaces that event: the size stays
    // 1 and the value becomes 42.
    const QueuedEvent same = Event(5, 2, 1, 7, 42);
    EXPECT_EQ(AddOrReplaceEventEPQ(q, &same, 7), 0);
    EXPECT_EQ(GetSizeEPQ(q), 1);
    EXPECT_EQ(PeekIndexedEPQ(q, 0)->value2, 42);
    // The part differs and mask 7 compares it, so this event is added.
    const QueuedEvent otherPart = Event(5, 2, 2, 7);
    EXPECT_EQ(AddOrReplaceEventEPQ(q, &otherPart, 7), 0);
    EXPECT_EQ(GetSizeEPQ(q), 2);
    // Sorting: the earliest at -1, then -2...
    FlushEPQ(q);
    for (int32_t t : {30, 10, 20}) {
        const QueuedEvent e = Event(t);
        AddEventEPQ(q, &e);
    }
    SortEPQ(q);
    // Sorting leaves no live events. The entries remain in the storage and can be reached only by
    // index until the queue is used again.
    EXPECT_EQ(GetSizeEPQ(q), 0);
    EXPECT_EQ(PeekIndexedEPQ(q, -1)->time, 10);
    EXPECT_EQ(PeekIndexedEPQ(q, -2)->time, 20);
    EXPECT_EQ(PeekIndexedEPQ(q, -3)->time, 30);
    EXPECT_EQ(PeekIndexedEPQ(q, -4), nullptr);
    // A capacity of 3 allows indexes 0 to 3, even while the queue is empty.
    EXPECT_NE(PeekIndexedEPQ(q, 3), nullptr);
    EXPECT_EQ(PeekIndexedEPQ(q, 4), nullptr);
    DisposeEPQAt(&q);
    EXPECT_EQ(NewEPQ(-1), nullptr);
    // The storage for that many entries would need far more than 32 bits of bytes.
    EXPECT_EQ(NewEPQ(0x7FFFFFFF), nullptr);
}

TEST(MusicGrowableHandles, GrowByQuantaAndRefuseWhatWouldPass32Bits) {
    GrowableHandle gh = OpenGH(1024, nullptr);
    ASSERT_NE(gh, nullptr);
    std::vector<uint8_t> bytes(1100, 0x5A);
    // 1000 bytes fit in the first quantum of 1024. The next 100 reach 1100, so the handle grows to
    // 2048, while the position counts only the bytes written.
    ASSERT_EQ(AppendGH(gh, 1000, bytes.data()), kErrNone);
    EXPECT_EQ(GetHandleSize(GetDataHandleGH(gh)), 1024);
    ASSERT_EQ(AppendGH(gh, 100, bytes.data()), kErrNone);
    EXPECT_EQ(GetHandleSize(GetDataHandleGH(gh)), 2048);
    EXPECT_EQ(GetPositionGH(gh), 1100u);
    // 1100 plus this length is exactly 2^32, which wraps to 0 in 32 bits. The source has only 1100
    // bytes, so the call has to refuse before it copies.
    EXPECT_EQ(AppendGH(gh, 0xFFFFFFFFu - 1100 + 1, bytes.data()), kErrParam);
    EXPECT_EQ(AppendGH(gh, 0xFFFFFFFFu - 1100 - 100, bytes.data()), kErrParam);  // with the quantum
    const uint8_t patch[4] = {1, 2, 3, 4};
    // Overwrites the last four bytes and moves nothing: the position stays 1100. One byte further
    // on, the patch would end at 1101 and is refused.
    EXPECT_EQ(InsertGH(gh, 1096, 4, patch), kErrNone);
    EXPECT_EQ(InsertGH(gh, 1097, 4, patch), kErrParam);
    // Closing trims the handle from 2048 to the 1100 bytes used and leaves it to the caller, who
    // reopens it here and disposes it at the end.
    Handle data = CloseGH(gh);
    EXPECT_EQ(GetHandleSize(data), 1100);
    EXPECT_EQ((*data)[1099], 4);
    GrowableHandle again = OpenGH(16, data);
    EXPECT_EQ(GetPositionGH(again), 1100u);
    DisposeHandle(CloseGH(again));
}

TEST(MusicTripleLists, ReplaceAppendAndGrow) {
    TripleList list = NewTL();
    ASSERT_NE(list, nullptr);
    for (int32_t k = 0; k < 250; ++k) EXPECT_EQ(AddTL(list, k, k * 2, k * 3), 0);
    // The key is already there, so its values are replaced and the result is 1; a new key gives 0.
    EXPECT_EQ(AddTL(list, 17, -1, -2), 1);
    int32_t key = 0, first = 0, second = 0;
    // Entries are numbered from 1, so entry 18 has key 17. The result is the number of entries,
    // whichever one is asked for.
    EXPECT_EQ(GetTL(list, 18, &key, &first, &second), 250);
    EXPECT_EQ(key, 17);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -2);
    // A marker value: entries 0 and 251 don't exist, and reading them must leave it alone.
    key = 555;
    EXPECT_EQ(GetTL(list, 0, &key, nullptr, nullptr), 250);
    EXPECT_EQ(GetTL(list, 251, &key, nullptr, nullptr), 250);
    EXPECT_EQ(key, 555);
    EXPECT_EQ(GetTL(list, 250, &key, nullptr, nullptr), 250);
    EXPECT_EQ(key, 249);
    DisposeTLAt(&list);
    EXPECT_EQ(list, nullptr);
}

// The words of a state difference.
std::vector<uint32_t> Words(Handle h) {
    std::vector<uint32_t> w;
    // Bytes after the last whole word would be ignored.
    for (Size i = 0; i + 4 <= GetHandleSize(h); i += 4) w.push_back(TuneWord(reinterpret_cast<uint8_t*>(*h) + i));
    return w;
}

TEST(MusicNoteChannelStates, DifferencesAsTunes) {
    NoteChannelState fresh = NewNoteChannelState();
    ResetNCS(fresh);
    EXPECT_EQ(GetNCS(fresh, kStateController, 7), 0x7FFF);
    // Only controller 7 at its default: nothing but the end marker.
    Handle d = GetDifferenceNCS(1, 0, nullptr, fresh);
    SetNCS(fresh, kStateController, 11, 0, 0);  // 11 away from its default: one controller event
    // Taken after the change, while d was taken before it; the two calls can't be moved together.
    Handle e = GetDifferenceNCS(1, 0, nullptr, fresh);
    struct Case {
        const char* name;
        Handle got;
        std::vector<uint32_t> want;
    };
    // These states are not reset, so their controllers 7 and 11 are away from the defaults.
    NoteChannelState older = NewNoteChannelState(), newer = NewNoteChannelState();
    SetNCS(older, kStateNote, 31, 100, 0);
    SetNCS(older, kStateNote, 32, 100, 0);
    SetNCS(newer, kStateNote, 95, 90, 2046 + 10);   // one word: 2046 left
    SetNCS(newer, kStateNote, 96, 90, 500);         // extended: pitch 96
    SetNCS(newer, kStateNote, 60, 80, 2047 + 10);   // extended: 2047 left
    SetNCS(newer, kStateNote, 61, 80, 5);           // its end before now: left out
    // Notes held only by the old state come first, with velocity 0: 31 takes two words and 32 fits
    // in one. The new notes follow in order of pitch, each with its end less the current time of
    // 10: 60 gets 2057 - 10 = 2047, 95 gets 2046 and 96 gets 490.
    Handle f = GetDifferenceNCS(31, 10, older, newer);
    // Part 32 is too large for one-word events, so even pitch 32 takes two words here.
    Handle g = GetDifferenceNCS(32, 10, older, nullptr);
    const Case cases[] = {
        {"only the end marker", d, {kEndMarker}},
        {"a controller off its default", e, {0x410B0000u, kEndMarker}},
        {"part 31",
         f,
         {0x9000001Fu | 31u << 16, 0x80000000u, 0x3F000000u, 0x9000003Cu | 31u << 16, 0x80000000u | 80u << 22 | 2047u,
          0x3FFC0000u | 90u << 11 | 2046u, 0x90000060u | 31u << 16, 0x80000000u | 90u << 22 | 490u, kEndMarker}},
        // Only the old state: its unreset 7 and 11 go back to their defaults.
        {"part 32",
         g,
         {0x9020001Fu, 0x80000000u, 0x90200020u, 0x80000000u, 0xA0207FFFu, 0x80000007u, 0xA0207FFFu, 0x8000000Bu,
          kEndMarker}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.got, nullptr);
        EXPECT_EQ(Words(c.got), c.want);
        DisposeHandle(c.got);
    }
    // Both states come back in the lock state they had.
    HUnlock(older);
    Handle h = GetDifferenceNCS(1, 0, older, newer);
    // One state goes in unlocked and the other locked, so a call that left both the same way would
    // fail one of the checks.
    EXPECT_EQ(HGetState(older) & kHandleLockedBit, 0);
    EXPECT_NE(HGetState(newer) & kHandleLockedBit, 0);
    DisposeHandle(h);
    // Numbers outside the tables are ignored.
    SetNCS(fresh, kStateController, 128, 5, 0);
    SetNCS(fresh, kStateController, -1, 5, 0);
    SetNCS(fresh, kStateNote, -1, 5, 0);
    EXPECT_EQ(GetNCS(fresh, kStateController, 128), 0);
    EXPECT_EQ(GetNCS(fresh, kStateNote, -1), 0);
    SetNCS(fresh, kStateNote, 300, 50, 7);  // into the list
    // Note 300 is above the table but is kept in the record's list, whereas -1 is dropped.
    EXPECT_EQ(reinterpret_cast<NoteChannelStateRecord*>(*fresh)->listCount, 1);
    for (NoteChannelState* s : {&fresh, &older, &newer}) DisposeNoteChannelStateAt(s);
}

TEST(MusicHelpers, FillsAndStrings) {
    uint8_t block[37] = {};
    // 35 is no multiple of 4 or 8, so the last bytes need separate care. The result points just
    // past the filled part, and the byte there must stay 0.
    EXPECT_EQ(BlockFill(block, 35, 0xAB), block + 35);
    EXPECT_EQ(block[34], 0xAB);
    EXPECT_EQ(block[35], 0);
    // A Pascal string: the first byte is the length and no terminator follows.
    const uint8_t source[] = {5, 'h', 'e', 'l', 'l', 'o'};
    uint8_t dest[8];
    std::memset(dest, 0xEE, sizeof dest);
    CopyString(source, dest, 3);
    EXPECT_EQ(dest[0], 3);
    EXPECT_EQ(std::memcmp(dest + 1, "hel", 3), 0);
    EXPECT_EQ(dest[4], 0xEE);  // dest[0..3] zeroed, nothing past
    CopyString(source, dest, -1);  // no limit
    EXPECT_EQ(dest[0], 5);
    EXPECT_EQ(std::memcmp(dest + 1, "hello", 5), 0);
    Handle h = NewHandle(4);
    EXPECT_EQ(DisposeHandleAt(&h), kErrNone);
    EXPECT_EQ(h, nullptr);
    // The first call has cleared the handle, so a second one finds null and still succeeds.
    EXPECT_EQ(DisposeHandleAt(&h), kErrNone);
}

TEST(MusicUnits, ConversionsAndStrings) {
    // The logarithm of 0 is minus infinity, so silence is given as -1000 decibels instead.
    EXPECT_EQ(DecibelGain(LinearGain(0.0)).Value(), -1000.0);
    EXPECT_EQ(DecibelGain(LinearGain(1.0)).Value(), 0.0);
    // 20 * log10(0.5) is about -6.0206.
    EXPECT_NEAR(DecibelGain(LinearGain(0.5)).Value(), -6.0206, 1e-4);
    EXPECT_NEAR(Cents(Rate(2.0)).Value(), 1200.0, 1e-9);
    EXPECT_NEAR(Rate(Cents(1200.0)).Value(), 2.0, 1e-12);
    for (long double r : {0.5L, 1.0L, 1.5L, 3.0L}) {
        const double back = Rate(Cents(Rate(static_cast<double>(r)))).Value();
        EXPECT_NEAR(back, static_cast<double>(r), 1e-12);
        // The expected value is worked out in long double, independently of the conversion under
        // test.
        EXPECT_NEAR(Cents(Rate(static_cast<double>(r))).Value(), static_cast<double>(std::log2l(r) * 1200.0L), 1e-6);
    }
    const std::string s32(32, 'a'), s33(33, 'b'), s300(300, 'c');
    // 32 characters still fit inside the object; 33 need a block on the heap.
    String inlined(s32.c_str()), heap(s33.c_str()), cut(s300.c_str());
    EXPECT_FALSE(inlined.OnHeap());
    EXPECT_TRUE(heap.OnHeap());
    // The length byte, 33 characters and a terminating zero.
    EXPECT_EQ(GetPtrSize(reinterpret_cast<Ptr>(heap.GetBuffer())), 35);
    // The length is kept in one byte, so 300 characters are cut to 255.
    EXPECT_EQ(cut.Length(), 255);
    EXPECT_EQ(std::strlen(cut.CString()), 255u);
    const String joined = inlined + heap;
    EXPECT_EQ(joined.Length(), 65);
    // The escape ends before the second x, which is no hex digit, so this is a Pascal string of
    // length 1.
    EXPECT_TRUE(String("x") == String(reinterpret_cast<const unsigned char*>("\x01x")));
    String copy;
    copy = heap;
    EXPECT_TRUE(copy == heap);
    // Room for the length byte and the 33 characters.
    unsigned char p[40];
    copy.CopyPString(p);
    EXPECT_EQ(p[0], 33);
}

TEST(MusicStatus, TheGuardTurnsWhatIsRaisedIntoResults) {
    int storage = 0;
    struct Case {
        const char* name;
        std::function<VYStatus(int&)> body;
        VYStatus want;
    } cases[] = {
        {"returns", [](int&) { return VYStatus{5}; }, 5},
        {"out of memory", [](int&) -> VYStatus { throw std::bad_alloc(); }, kErrMemFull},
        {"32-bit", [](int&) -> VYStatus { throw MusicStatus32{static_cast<int32_t>(0x8000F7DC)}; },
         static_cast<VYStatus>(0x8000F7DC)},
        {"16-bit", [](int&) -> VYStatus { throw MusicStatus16{-128}; }, -128},
        {"anything else", [](int&) -> VYStatus { throw 42; }, -1},
    };
    for (const Case& c : cases) {
        // The guard returns a pending memory error for an exception it doesn't know, so one left
        // by an earlier call would spoil the last case.
        SetMemError(kErrNone);
        EXPECT_EQ(GuardMusicCall(&storage, c.body), c.want) << c.name;
    }
    SetMemError(kErrMemFull);
    EXPECT_EQ(GuardMusicCall(&storage, [](int&) -> VYStatus { throw 42; }), kErrMemFull);
    // Without storage the result is -1, although the body would return 0.
    EXPECT_EQ(GuardMusicCall(static_cast<int*>(nullptr), [](int&) { return VYStatus{0}; }), -1);
}

}  // namespace
