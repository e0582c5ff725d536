// Sends on a MIDI output bus from four threads while the registry unregisters and registers the
// MIDI-driven device on it, so its bus is released and connected again under the senders: every send
// answers 0 or -2072, and none reaches a released bus (ThreadSanitizer and AddressSanitizer watch).
// Also: other instances opening and closing beside a sender lose none of its sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/midi/virtual_midi.h"
#include "music/noteallocator/midi_bus.h"
#include "tests/music/noteallocator/na_fixtures.h"

using namespace na_test;

TEST(NoteAllocatorThreads, SendsWhileBusesAreRebuilt) {
    StoredConfig none;
    MidiA::Register();
    NoteAllocator na;
    auto connections = [] {
        std::vector<uint8_t> c(32, 0);
        StoreBE32(c.data() + kSCClientID, 1);
        StoreBE32(c.data() + kSCInputPortID, 1);
        StoreBE32(c.data() + kSCFlags, 2);
        return c;
    };
    auto c = connections();
    ASSERT_EQ(NARegisterMusicDevice(na.ci, FourCC("mda "), nullptr, reinterpret_cast<SynthesizerConnections*>(c.data())),
              kErrNone);
    const RefConType bus = MidiA::procRefCon;
    ASSERT_NE(bus, 0u);
    VYVirtualMIDIClearCapture(1);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0}, refused{0}, other{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            MusicMIDIPacket p{};
            p.length = 3;
            p.data[0] = 0x90;
            p.data[1] = 60;
            p.data[2] = 100;
            while (!stop.load()) {
                const VYStatus err = music::NAMusicSend(nullptr, bus, &p);
                if (err == kErrNone) ++sent;
                else if (err == music::kErrNANoMIDIPort) ++refused;
                else ++other;
            }
        });
    }
    for (int round = 0; round < 40; ++round) {
        // Let the senders in between the changes (a bounded wait: they may be slow to start).
        const int target = sent.load() + refused.load() + 100;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (sent.load() + refused.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(NAUnregisterMusicDevice(na.ci, 2), kErrNone);
        auto again = connections();
        ASSERT_EQ(NARegisterMusicDevice(na.ci, FourCC("mda "), nullptr,
                                        reinterpret_cast<SynthesizerConnections*>(again.data())),
                  kErrNone);
        ASSERT_EQ(MidiA::procRefCon, bus);  // the first free bus again
    }
    stop.store(true);
    for (auto& t : senders) t.join();
    EXPECT_EQ(other.load(), 0);
    std::vector<VYMIDICapturedMessage> m;
    ASSERT_EQ(VYVirtualMIDICopyCapture(1, &m), kErrNone);
    EXPECT_EQ(m.size(), static_cast<size_t>(sent.load()));
    VYVirtualMIDIClearCapture(1);
}

TEST(NoteAllocatorThreads, OtherInstancesClosingLoseNoSends) {
    StoredConfig none;
    MidiA::Register();
    NoteAllocator na;
    std::vector<uint8_t> c(32, 0);
    StoreBE32(c.data() + kSCClientID, 1);
    StoreBE32(c.data() + kSCInputPortID, 1);
    StoreBE32(c.data() + kSCFlags, 2);
    ASSERT_EQ(NARegisterMusicDevice(na.ci, FourCC("mda "), nullptr, reinterpret_cast<SynthesizerConnections*>(c.data())),
              kErrNone);
    const RefConType bus = MidiA::procRefCon;
    ASSERT_NE(bus, 0u);
    VYVirtualMIDIClearCapture(1);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0}, failed{0};
    std::thread sender([&] {
        MusicMIDIPacket p{};
        p.length = 3;
        p.data[0] = 0x80;
        p.data[1] = 60;
        while (!stop.load()) {
            if (music::NAMusicSend(nullptr, bus, &p) == kErrNone) ++sent;
            else ++failed;
        }
    });
    for (int round = 0; round < 100; ++round) {
        const int target = sent.load() + 20;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (sent.load() < target && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        NoteAllocator other;
        ASSERT_NE(other.ci, nullptr);
    }
    // Sends after the last close too.
    const int target = sent.load() + 20;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sent.load() < target && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop.store(true);
    sender.join();
    EXPECT_EQ(failed.load(), 0);
    std::vector<VYMIDICapturedMessage> m;
    ASSERT_EQ(VYVirtualMIDICopyCapture(1, &m), kErrNone);
    EXPECT_EQ(m.size(), static_cast<size_t>(sent.load()));
    VYVirtualMIDIClearCapture(1);
}
