// Interrupt-time instrument changes: a callback thread stores instrument numbers and deferred atomic
// instruments on note channels while the client's thread plays notes, creates channels (growing the
// channel array), disposes some and runs Task, which applies what was stored.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "host/atoms/atom_container.h"
#include "host/memory/memory.h"
#include "music/noteallocator/note_channels.h"
#include "tests/music/noteallocator/na_fixtures.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/recording_music.h"

using namespace na_test;
using vistrel::test::RecordingMusic;
using vistrel::test::RecordingMusicSetup;

// Stresses one note allocator from two threads, then checks that it settles into a known state.
// The client thread publishes its newest channel through an atomic, and the callback thread sweeps
// from 1 up to that value, storing changes as it goes. Once the callback is stopped and joined, a
// single-threaded pass stores one number on every channel, runs Task and reads the number back.
TEST(NoteChannelThreads, InterruptTimeChangesWhileTheClientGrowsAndTasks) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    RecordingMusicSetup soft;
    soft.type = kSS;
    soft.name = "Soft";
    Component c = RecordingMusic::Register(soft);
    vistrel::test::BundleComponentsAside aside(ComponentDescription{FourCC("musi"), kSS, 0, 0, 0}, c);
    StoredConfig config(Record({{kSS, "Soft", 0, 1}}));
    NoteAllocator na;

    VYAtomContainer ai = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&ai), kErrNone);
    uint8_t tone[kToneDescriptionSize] = {};
    StoreBE32(tone + kTDSynthesizerType, kSS);
    SetToneInstrumentNumber(tone, 3);
    ASSERT_EQ(VYInsertChild(ai, 0, FourCC("tone"), 1, 0, sizeof tone, tone, nullptr), kErrNone);
    ASSERT_EQ(VYInsertChild(ai, 0, FourCC("sinf"), 1, 0, 0, nullptr, nullptr), kErrNone);
    // The callback thread passes *ai, the raw block pointer, so the block must not move while that
    // thread runs.
    HLock(ai);

    auto newChannel = [&] {
        NoteRequest r{};
        StoreBE16(r.bytes + kNRIPolyphony, 2);
        StoreBE32(r.bytes + kNRTone + kTDSynthesizerType, kSS);
        // Channels start on instrument 1, so reading back 77 at the end shows that a stored change
        // was applied.
        SetToneInstrumentNumber(r.bytes + kNRTone, 1);
        NoteChannel h = 0;
        EXPECT_EQ(NANewNoteChannel(na.ci, &r, &h), kErrNone);
        return h;
    };
    std::atomic<NoteChannel> highest{0};
    for (int i = 0; i < 4; ++i) highest = newChannel();

    std::atomic<bool> stop{false};
    // Failures are counted here and checked once after the join, not asserted inside the sweep.
    std::atomic<int> unexpected{0};
    std::thread callback([&] {
        for (int round = 0; !stop.load(); ++round) {
            const NoteChannel top = highest.load();
            for (NoteChannel h = 1; h <= top; ++h) {
                // Stays within 1 to 100: round 0 stores 2 on channel 1, and a sum of 100 wraps to
                // 1.
                const VYStatus a = NASetInstrumentNumberInterruptSafe(na.ci, h, 1 + (round + h) % 100);
                const VYStatus b = round % 7 == 0 ? NASetAtomicInstrument(na.ci, h, *ai, 0x18) : kErrNone;
                // Disposed channels answer that they are gone; nothing else may fail.
                if ((a != kErrNone && a != kErrMusicBadNoteChannel) || (b != kErrNone && b != kErrMusicBadNoteChannel))
                    ++unexpected;
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 120; ++i) {
        highest = newChannel();
        NAPlayNote(na.ci, highest.load(), 60 + i % 12, 100);
        if (i % 3 == 0) {
            EXPECT_EQ(NATask(na.ci), kErrNone);
        }
        if (i % 10 == 5) {
            // At i = 5 the newest channel is 10, so 8 goes and is reused; highest drops to 8 until
            // the next pass creates 11.
            EXPECT_EQ(NADisposeNoteChannel(na.ci, highest.load() - 2), kErrNone);
            highest = newChannel();  // takes the freed slot
        }
    }
    // Must precede the join, since the callback loops until it sees this flag.
    stop = true;
    callback.join();
    EXPECT_EQ(unexpected.load(), 0);

    // What is stored last is applied by the next Task.
    EXPECT_EQ(NATask(na.ci), kErrNone);
    const NoteChannel top = highest.load();
    // Expecting success on every handle relies on freed slots having been refilled: 136 created
    // less 12 disposed leaves 124 without gaps.
    for (NoteChannel h = 1; h <= top; ++h) EXPECT_EQ(NASetInstrumentNumberInterruptSafe(na.ci, h, 77), kErrNone);
    EXPECT_EQ(NATask(na.ci), kErrNone);
    int channels = 0;
    for (NoteChannel h = 1; h <= top; ++h) {
        NoteRequest now{};
        if (NAGetNoteRequest(na.ci, h, &now) != kErrNone) continue;
        ++channels;
        EXPECT_EQ(ToneInstrumentNumber(now.bytes + kNRTone), 77) << h;
    }
    EXPECT_GT(channels, 100);
    VYDisposeAtomContainer(ai);
}
