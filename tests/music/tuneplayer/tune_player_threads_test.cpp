// The tune player's time callback plays on the host's callback thread while clients queue, stop and
// change the volume and part mixes on theirs: every path under the player's lock, the cancels outside it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/music/tuneplayer/tune_fixtures.h"

using namespace tune_test;

namespace {

// Atomic because a completion may arrive on the callback thread or inside a client's own call,
// while the test thread reads the count at the end.
std::atomic<int> gCompleted{0};
void Completed(const TuneStatus*, RefConType) {
    ++gCompleted;
}

}  // namespace

TEST(TunePlayerThreads, TheCallBackPlaysWhileClientsQueueStopAndMix) {
    Rig rig({Device(kSS, "Soft")});
    ASSERT_EQ(rig.Header(SimpleHeader(4)), kErrNone);
    music::TunePlayerSetTrace(rig.tp, nullptr, nullptr);
    std::vector<uint32_t> words;
    // Note and controller go to different parts in each round: i = 3 plays pitch 43 on part 4 and
    // sends controller 10 with value 3 to part 1.
    for (int i = 0; i < 40; ++i) {
        words.push_back(Note(1 + i % 4, 40 + i, 100, 3));
        words.push_back(Controller(1 + (i + 1) % 4, 10, i));
        words.push_back(Rest(1 + i % 3));
    }
    words.push_back(music::kEndMarker);
    const std::vector<uint8_t> tune = Bytes(words);

    std::atomic<bool> stop{false};
    // The clock: tune time moves on by hand, a millisecond a step.
    std::thread clock([&] {
        while (!stop.load()) {
            VYHandClockAdvance(1000);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::atomic<int> refused{0};
    // Since 7 leaves 1 modulo 6, the action is (i + seed) % 6, so seeds 0 and 3 keep the clients
    // half a cycle apart: at i = 0 one queues a tune while the other sets a part mix.
    auto client = [&](int seed) {
        for (int i = 0; i < 300; ++i) {
            const int what = (i * 7 + seed) % 6;
            VYStatus err = kErrNone;
            switch (what) {
                case 0:
                case 1:
                    err = TuneQueueWithSize(rig.tp, tune.data(), static_cast<UInt32>(tune.size()), 0x10000 * (1 + i % 2),
                                            i % 20, -1, (i % 5 == 0) ? music::kTuneStartNow : 0, Completed, 0);
                    // Two clients can outrun the clock, so a full queue is an expected answer; it
                    // is counted and cleared, and the shared check below still fails on other
                    // errors.
                    if (err == kErrMusicQueueFull) {
                        ++refused;
                        err = kErrNone;
                    }
                    break;
                case 2:
                    err = TuneSetVolume(rig.tp, 0x4000 * (1 + i % 4));
                    break;
                case 3:
                    err = TuneSetPartMix(rig.tp, 1 + i % 4, 0x10000, i % 64, i % 3);
                    break;
                case 4: {
                    TuneStatus s{};
                    err = TuneGetStatus(rig.tp, &s);
                    EXPECT_LE(LoadBE16(s.bytes + kTSQueueCount), 8);
                    break;
                }
                case 5:
                    err = (i % 3 == 0) ? TuneStop(rig.tp, i % 2 ? 2 : 0) : TuneTask(rig.tp);
                    break;
            }
            EXPECT_EQ(err, kErrNone) << what;
            if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::thread a(client, 0), b(client, 3);
    a.join();
    b.join();
    // The clock is stopped only after both clients have joined, so tune time keeps moving under
    // them; it must join before the locals it captures go away.
    stop = true;
    clock.join();
    EXPECT_EQ(TuneStop(rig.tp, 0), kErrNone);
    // Timing decides which count grows, so only the sum is checked.
    EXPECT_GT(gCompleted.load() + refused.load(), 0);
    EXPECT_EQ(music::TunePlayerDroppedEvents(rig.tp), 0);
}
