// Sound channels under threads: completions chaining sounds on the callback thread while
// another thread flushes, quiets, changes the rate and volume and reads the status, the device
// stepped on a third; and a channel disposed from its own callback.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/host/sound/sound_channel_fixture.h"

namespace {

TEST_F(SoundChannelTest, CallbacksFlushesRatesAndStatusTogether) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, 2, 64));
    std::vector<UInt8> data(2 * 2 * 50, 0x11);
    // Enough sounds that the chain never runs out while the test steps.
    std::vector<SndExtendedScheduledSoundHeader> headers(
        4000, Header(data.data(), 50, 2, 16, 8000, kSndExtendedEncode, 0));
    Chain chain;
    chain.headers = &headers;
    gChain = &chain;
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(noErr, VYSndNewChannel(&channel, 5, 0, ChainCallBack));
    ASSERT_EQ(noErr, Play(channel, &headers[0]));
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (int i = 0; !stop.load(); ++i) {
            const SndCommand cmds[] = {{kSndRateMultiplierCmd, 0, (i & 1) ? 0x20000 : 0x10000},
                                       {kSndVolumeCmd, 0, 0x00800100},
                                       {kSndFlushCmd, 0, 0},
                                       {kSndQuietCmd, 0, 0}};
            SndDoImmediate(channel, &cmds[i % 4]);
            SCStatus status{};
            SndChannelStatus(channel, sizeof status, &status);
            // A sound queued from this thread too, as an idle call restarts a dry channel.
            if (i % 16 == 0) {
                const SndCommand play{kSndScheduledSoundCmd, kSndScheduledSoundParam,
                                      reinterpret_cast<intptr_t>(&headers[0])};
                SndDoImmediate(channel, &play);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_NO_FATAL_FAILURE(Step(64));
    stop = true;
    other.join();
    // Whatever the other thread left, the channel plays on: a sound queued now completes.
    const SndCommand quiet{kSndQuietCmd, 0, 0}, flush{kSndFlushCmd, 0, 0};
    ASSERT_EQ(noErr, SndDoImmediate(channel, &flush));
    ASSERT_EQ(noErr, SndDoImmediate(channel, &quiet));
    chain.next = headers.size();  // no more chaining
    const int before = chain.completions.load();
    ASSERT_EQ(noErr, Play(channel, &headers[0]));
    for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(Step(64));
    EXPECT_EQ(before + 1, chain.completions.load());
    ASSERT_EQ(noErr, SndDisposeChannel(channel, true));
}

std::atomic<int> gDisposed{0};
void DisposeFromCallback(SndChannelPtr c, SndCommand*) {
    ++gDisposed;
    SndDisposeChannel(c, true);
}

TEST_F(SoundChannelTest, AChannelDisposedFromItsOwnCallbackIsFreedByIt) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, 1, 64));
    std::vector<UInt8> data(100, 0x80);
    SndExtendedScheduledSoundHeader h = Header(data.data(), 100, 1, 8, 8000, kSndExtendedEncode, 0);
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(noErr, VYSndNewChannel(&channel, 5, 0, DisposeFromCallback));
    ASSERT_EQ(noErr, Play(channel, &h));
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(Step(64));
    EXPECT_EQ(1, gDisposed.load());
    // The device plays on without the channel.
    ASSERT_NO_FATAL_FAILURE(Step(64));
}

}  // namespace
