// The mixer between two threads: a hand-stepped device stepped on its own thread, whose sound
// channel's callback builds buffers and runs the stream scan (which starts event sounds), while the
// player thread steps a streaming timeline, seeks it back and forth, starts, stops, tags, removes
// and frees sounds, sets volumes and reads the stream's pacing. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "flash/core/engine_clock.h"
#include "flash/player/splayer.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"
#include "tests/host/sound/sound_channel_fixture.h"

namespace {

using flash::CSoundChannel;
using flash::CSoundMix;
using flash::testing::MovieBytes;

std::atomic<uint32_t> gTicks{5000};
uint32_t TestTicks(void*) { return gTicks.load(); }

std::vector<uint8_t> Le(uint32_t v, int n) {
    std::vector<uint8_t> b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& b) { to.insert(to.end(), b.begin(), b.end()); }

// 60 frames: a PCM stream of 441 frames a movie frame, and from frame 1 on a StartSound of one of
// two event sounds every third frame (started by the stream scan while the stream plays).
MovieBytes ThreadsMovie() {
    MovieBytes m(60);
    for (uint16_t id : {1, 2}) {
        std::vector<uint8_t> body = Le(id, 2);
        body.push_back(0x3E);
        Append(body, Le(3000, 4));
        for (int i = 0; i < 3000; ++i) Append(body, Le(static_cast<uint16_t>(id * 1000), 2));
        m.Tag(14, body);
    }
    m.Tag(45, {0x3E, 0x3E, static_cast<uint8_t>(441 & 0xFF), static_cast<uint8_t>(441 >> 8)});
    m.Show();
    for (int f = 1; f < 60; ++f) {
        std::vector<uint8_t> block;
        for (int i = 0; i < 441; ++i) Append(block, Le(static_cast<uint16_t>(f * 100), 2));
        m.Tag(19, block, true);
        if (f % 3 == 0) {
            std::vector<uint8_t> start = Le(static_cast<uint16_t>(1 + f % 2), 2);
            start.push_back(f % 9 == 0 ? 0x10 : 0x00);  // every third one will not play twice
            m.Tag(15, start);
        }
        m.Show();
    }
    m.End();
    return m;
}

class FlashMixerThreadsTest : public SoundChannelTest {
protected:
    void SetUp() override {
        SoundChannelTest::SetUp();
        MakeDevice(44100, 2, 512);
    }
};

TEST_F(FlashMixerThreadsTest, PlayerThreadAgainstTheCallback) {
    flash::EngineTickScope ticks(TestTicks, nullptr);
    flash::HeadlessPlayer player;
    auto mix = std::make_unique<CSoundMix>();
    mix->player = &player;
    player.soundMix = mix.get();
    const std::vector<uint8_t> bytes = ThreadsMovie().Bytes();
    flash::ScriptPlayer* movie = player.Level0();
    movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    movie->PushDataComplete();
    player.Run();

    std::atomic<bool> done{false};
    std::atomic<int> steps{0};
    std::thread device([&] {
        while (!done.load()) {
            Step(512);
            ++steps;
            gTicks += 1;
        }
    });

    flash::SCharacter* one = movie->FindCharacter(1);
    ASSERT_NE(nullptr, one);
    int32_t elapsed = 0;
    for (int i = 0; i < 400; ++i) {
        // Wait for the device to move on now and then, so the callback interleaves.
        const int seen = steps.load();
        if (i % 4 == 0)
            while (steps.load() == seen) std::this_thread::yield();
        switch (i % 10) {
            case 0:
            case 1:
            case 2:
                movie->DoFrame(1, 0);
                break;
            case 3:
                movie->Seek(i % 20 == 3 ? 40 : 5);
                movie->Play(0);
                break;
            case 4:
                movie->StartSound(1 + i % 2, 0.01 * (i % 7), i % 3);
                break;
            case 5:
                mix->RemoveTagged(reinterpret_cast<uintptr_t>(static_cast<flash::ScriptThread*>(movie)), nullptr);
                break;
            case 6:
                mix->SetVolume(static_cast<uint16_t>(i % 300), 255);
                break;
            case 7:
                mix->FreeSound(&one->sound);
                break;
            case 8: {
                std::lock_guard<std::recursive_mutex> l(mix->lock);
                if (movie->streamChannel) elapsed += movie->streamChannel->ElapsedFrames();
                break;
            }
            case 9:
                movie->StopStream();
                movie->DoFrame(1, 0);
                break;
        }
    }
    done = true;
    device.join();
    EXPECT_GE(elapsed, 0);
    movie->StopStream();
    mix->RemoveAll();
    {
        std::lock_guard<std::recursive_mutex> l(mix->lock);
        EXPECT_EQ(nullptr, mix->channels);
    }
    mix.reset();
    player.soundMix = nullptr;
}

}  // namespace
