// A timeline's sound on the headless player with the mixer playing into a hand-stepped virtual
// device: DefineSound rows, StartSound from tags and scripts, the stream's start frame, its
// buffering while the movie loads, blocks met while seeking, an MP3 stream restarted at a block
// with a seek count (against mpg123's decode of the same frames), the stream's feeding and its
// pacing through ElapsedFrames against a stepped clock.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "flash/core/engine_clock.h"
#include "flash/player/splayer.h"
#include "flash/sound/sound_decomp.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"
#include "tests/host/sound/sound_channel_fixture.h"

namespace {

using flash::CSoundChannel;
using flash::CSoundMix;
using flash::HeadlessPlayer;
using flash::ScriptPlayer;
using flash::testing::MovieBytes;

// The engine's clock, stepped by hand (ticks of 1/60 s) on every thread that reads it.
std::atomic<uint32_t> gTicks{1000};
uint32_t TestTicks(void*) { return gTicks.load(); }

std::vector<uint8_t> U16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> U32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// DefineSound of PCM (little-endian coding, 44.1 kHz 16-bit mono) of n frames of value v.
std::vector<uint8_t> DefinePcm(uint16_t id, uint32_t n, int16_t v, uint8_t format = 0x3E) {
    std::vector<uint8_t> b = Cat({U16(id), {format}, U32(n)});
    for (uint32_t i = 0; i < n; ++i) {
        const std::vector<uint8_t> s = U16(static_cast<uint16_t>(v));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

// SoundStreamHead2 of a PCM stream of `count` frames a movie frame, and a block of it.
std::vector<uint8_t> StreamHead(uint8_t format, uint16_t count) { return Cat({{format, format}, U16(count)}); }
std::vector<uint8_t> PcmBlock(uint16_t count, int16_t v) {
    std::vector<uint8_t> b;
    for (uint16_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> s = U16(static_cast<uint16_t>(v));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

class TimelineSoundTest : public SoundChannelTest {
protected:
    void SetUp() override {
        SoundChannelTest::SetUp();
        MakeDevice(44100, 2, 512);
        ticks_ = std::make_unique<flash::EngineTickScope>(TestTicks, nullptr);
        mix_ = std::make_unique<CSoundMix>();
        mix_->player = &player_;
        player_.soundMix = mix_.get();
    }
    void TearDown() override {
        if (movie_) movie_->StopStream();
        mix_->RemoveAll();
        mix_.reset();
        player_.soundMix = nullptr;
        ticks_.reset();
        SoundChannelTest::TearDown();
    }
    void Load(const MovieBytes& m) {
        bytes_ = m.Bytes();
        movie_ = player_.Level0();
        movie_->PushDataBuf(bytes_.data(), static_cast<long>(bytes_.size()));
        movie_->PushDataComplete();
        player_.Run();
    }
    int Count() {
        int n = 0;
        for (CSoundChannel* c = mix_->channels; c; c = c->next) n += c->removed ? 0 : 1;
        return n;
    }

    HeadlessPlayer player_;
    std::unique_ptr<flash::EngineTickScope> ticks_;
    std::unique_ptr<CSoundMix> mix_;
    std::vector<uint8_t> bytes_;
    ScriptPlayer* movie_ = nullptr;
};

TEST_F(TimelineSoundTest, DefineSoundRows) {
    MovieBytes m(1);
    m.Tag(14, DefinePcm(1, 10, 5));
    m.Tag(14, Cat({U16(2), {0x2A}, U32(1152), U16(576), {0xFF, 0xFB}}));  // MP3: the seek count
    m.Tag(14, Cat({U16(3), {0x4A}, U32(100), {1, 2, 3}}));                // compression 0x40
    m.Tag(14, Cat({U16(4), {0x6A}, U32(100)}));
    m.Tag(14, DefinePcm(1, 3, 9));  // a second definition of id 1 is skipped
    m.Show();
    m.End();
    Load(m);
    flash::SCharacter* a = movie_->FindCharacter(1);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(flash::kVYCharKindSound, a->type);
    EXPECT_EQ(0x3Eu, a->sound.format);
    EXPECT_EQ(10, a->sound.sampleCount);
    EXPECT_EQ(20, a->sound.dataLength);
    EXPECT_EQ(a->data, a->sound.samples);
    flash::SCharacter* b = movie_->FindCharacter(2);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(576, b->sound.seekSamples);
    EXPECT_EQ(2, b->sound.dataLength);
    EXPECT_EQ(nullptr, movie_->FindCharacter(3));
    EXPECT_EQ(nullptr, movie_->FindCharacter(4));
}

TEST_F(TimelineSoundTest, StartSoundFromTagsAndScripts) {
    MovieBytes m(3);
    m.Tag(14, DefinePcm(1, 200000, 100));
    m.Tag(2, Cat({U16(9), {0}}));  // a shape-like id that is not a sound
    m.Show();
    // Frame 1: a StartSound with the no-multiple flag and an in point of 441 frames.
    m.Tag(15, Cat({U16(1), {0x11}, U32(441)}));
    m.Show();
    m.Show();
    m.End();
    Load(m);
    movie_->DoFrame(1, 0);
    ASSERT_EQ(1, movie_->currentFrame);
    ASSERT_EQ(1, Count());
    EXPECT_EQ(441, mix_->channels->inPoint);
    EXPECT_EQ(1u, mix_->channels->syncFlags);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<flash::ScriptThread*>(movie_)), mix_->channels->tag);
    EXPECT_EQ(movie_->FindCharacter(1), mix_->channels->character);
    EXPECT_EQ(1, mix_->channels->refCount) << "the mixer's reference only";
    movie_->StartSound(9, 0, 0);
    movie_->StartSound(77, 0, 0);
    EXPECT_EQ(1, Count()) << "not a sound, and no character";
    struct Case {
        double seconds;
        int loops;
        int32_t in;
        int32_t loopsSet;
    };
    for (const Case& c : {Case{1.5, 3, 66150, 3}, Case{0, 0, 0, 0}, Case{-2, -1, 0, 0}, Case{0.00001, 1, 0, 1}}) {
        mix_->RemoveAll();
        movie_->StartSound(1, c.seconds, c.loops);
        ASSERT_EQ(1, Count());
        EXPECT_EQ(c.in, mix_->channels->inPoint) << c.seconds;
        EXPECT_EQ(c.loopsSet, mix_->channels->loops) << c.seconds;
        EXPECT_EQ(flash::kVYSoundNoOutPoint, mix_->channels->outPoint);
    }
    // The timeline's sounds go with a Suspend; the no-multiple tag then starts again.
    player_.Suspend();
    mix_->PurgeList();
    EXPECT_EQ(0, Count());
}

TEST_F(TimelineSoundTest, AStreamStartsAtItsFrame) {
    MovieBytes m(10);
    m.Tag(45, StreamHead(0x3E, 100));
    for (int f = 0; f < 8; ++f) m.Show();
    m.Tag(19, PcmBlock(100, 1000), true);  // reached at current frame 7
    m.Show();
    m.Tag(19, PcmBlock(100, 1000), true);
    m.Show();
    m.End();
    Load(m);
    for (int f = 1; f <= 7; ++f) movie_->DoFrame(1, 0);
    EXPECT_EQ(nullptr, movie_->streamChannel);
    movie_->DoFrame(1, 0);
    ASSERT_EQ(8, movie_->currentFrame);
    CSoundChannel* ch = movie_->streamChannel;
    ASSERT_NE(nullptr, ch);
    EXPECT_EQ(ch, mix_->channels);
    EXPECT_EQ(2, ch->refCount) << "the timeline's and the mixer's";
    EXPECT_EQ(&movie_->streamSound, ch->sound);
    EXPECT_EQ(flash::ScriptStreamProc, ch->fetchProc);
    EXPECT_EQ(7 * 100, ch->framesPlayed);
    // Opening the device built two buffers, which fetched both blocks and the End.
    EXPECT_EQ(1, movie_->streamEnded);
    EXPECT_EQ(9, movie_->streamFrame);
    EXPECT_EQ(7, ch->ElapsedFrames()) << "starved: no time since the last callback counts";
    movie_->StopStream();
    EXPECT_EQ(nullptr, mix_->channels);
    EXPECT_EQ(nullptr, movie_->streamChannel);
    EXPECT_EQ(1, movie_->streamBuffering) << "a main timeline buffers its next stream";
}

// While a stream plays, StartSound tags are started by the stream's scan, in step with the stream,
// and not again by the tag step.
TEST_F(TimelineSoundTest, EventSoundsFollowThePlayingStream) {
    MovieBytes m(6);
    m.Tag(14, DefinePcm(1, 100000, 50));
    m.Tag(45, StreamHead(0x3E, 100));
    m.Show();
    for (int f = 1; f < 6; ++f) {
        m.Tag(19, PcmBlock(100, 1000), true);
        if (f == 3) m.Tag(15, Cat({U16(1), {0x00}}));
        m.Show();
    }
    m.End();
    Load(m);
    movie_->DoFrame(1, 0);
    ASSERT_NE(nullptr, movie_->streamChannel);
    // Opening the device built two buffers: the scan went through every block and the StartSound.
    ASSERT_EQ(1, movie_->streamEnded);
    EXPECT_EQ(2, Count());
    for (int f = 2; f < 6; ++f) movie_->DoFrame(1, 0);
    EXPECT_EQ(5, movie_->currentFrame);
    EXPECT_EQ(2, Count()) << "the tag step passed the StartSound by";
    // A stream that declares no frames per movie frame never paces its timeline.
    const int32_t count = movie_->streamSound.sampleCount;
    {
        std::lock_guard<std::recursive_mutex> l(mix_->lock);
        movie_->streamSound.sampleCount = 0;
        EXPECT_EQ(0, movie_->streamChannel->ElapsedFrames());
        movie_->streamSound.sampleCount = count;
    }
}

TEST_F(TimelineSoundTest, AStreamOfCompression40NeverStarts) {
    MovieBytes m(4);
    m.Tag(45, StreamHead(0x4E, 100));
    m.Show();
    for (int f = 1; f < 4; ++f) {
        m.Tag(19, PcmBlock(100, 1000), true);
        m.Show();
    }
    m.End();
    Load(m);
    for (int f = 1; f < 4; ++f) movie_->DoFrame(1, 0);
    ASSERT_EQ(3, movie_->currentFrame);
    EXPECT_EQ(nullptr, movie_->streamChannel);
    EXPECT_EQ(nullptr, mix_->channels);
}

// A block with a short tag header is scanned from its own header (not 6 bytes before it).
TEST_F(TimelineSoundTest, AShortBlockHeaderIsScannedFromItsStart) {
    MovieBytes m(300);
    m.Tag(45, StreamHead(0x3E, 10));
    m.Show();
    for (int f = 1; f < 300; ++f) {
        m.Tag(19, PcmBlock(10, 3000));  // 20 bytes: a short header
        m.Show();
    }
    m.End();
    Load(m);
    movie_->DoFrame(1, 0);
    ASSERT_NE(nullptr, movie_->streamChannel);
    Step(2048);
    const std::vector<SInt16> got = sink_->Int16();
    ASSERT_EQ(2u * 2048, got.size());
    for (int f = 0; f < 2048; ++f) ASSERT_EQ((3000 * (f * 16)) >> 15, got[2 * f]) << f;
}

// The stream waits while the movie loads: with 83 ms a frame and 5 s of buffer, until 60 frames
// beyond the stream frame are loaded.
TEST_F(TimelineSoundTest, BufferingWaitsForTheFramesNeeded) {
    MovieBytes m(4);
    m.Tag(45, StreamHead(0x3E, 100));
    m.Show();
    m.Tag(19, PcmBlock(100, 1000), true);
    m.Show();
    m.Show();
    m.End();
    Load(m);
    movie_->frameDelay = 83;
    movie_->framesLoaded = 0;
    movie_->streamBuffering = 1;
    movie_->DoFrame(1, 0);
    CSoundChannel* ch = movie_->streamChannel;
    ASSERT_NE(nullptr, ch);
    EXPECT_EQ(1, ch->starved) << "nothing while buffering";
    EXPECT_EQ(0, movie_->streamFrame);
    movie_->framesLoaded = 59;  // stream frame 0 + 60 needed is one more than this
    EXPECT_EQ(0, movie_->DoSoundFrame());
    EXPECT_EQ(1, movie_->streamBuffering);
    movie_->framesLoaded = 60;
    EXPECT_EQ(1, movie_->DoSoundFrame());
    EXPECT_EQ(0, movie_->streamBuffering);
    EXPECT_EQ(100, ch->blockLeft);
    EXPECT_EQ(1, movie_->streamFrame);
    // Without a positive frame delay 100 frames are needed.
    movie_->streamBuffering = 1;
    movie_->frameDelay = 0;
    movie_->framesLoaded = 100;
    EXPECT_EQ(0, movie_->DoSoundFrame());
    movie_->framesLoaded = 101;
    EXPECT_EQ(1, movie_->DoSoundFrame());
}

// A block met while seeking does not start the stream; the target frame's does (and the first
// block after a Seek, once playing again).
TEST_F(TimelineSoundTest, BlocksMetWhileSeeking) {
    MovieBytes m(8);
    m.Tag(45, StreamHead(0x3E, 100));
    m.Show();
    for (int f = 1; f < 7; ++f) {
        m.Tag(19, PcmBlock(100, static_cast<int16_t>(f)), true);
        m.Show();
    }
    m.End();
    Load(m);
    movie_->DrawFrame(4, 1);
    ASSERT_NE(nullptr, movie_->streamChannel);
    // The target frame's block, reached at current frame 3; those of frames 1-3 were seek steps.
    EXPECT_EQ(3 * 100, movie_->streamChannel->framesPlayed);
    movie_->Seek(2);
    EXPECT_EQ(nullptr, movie_->streamChannel) << "a seek stops the stream; stopped, the block does not start it";
    movie_->Play(0);
    movie_->DoFrame(1, 0);
    ASSERT_NE(nullptr, movie_->streamChannel);
    EXPECT_EQ(2 * 100, movie_->streamChannel->framesPlayed);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An MP3 stream restarted at a block whose seek count is 576: the block's first 576 samples are
// discarded and its count drops by 576 (the frames: the MP3 fixture's, decoded by mpg123).
TEST_F(TimelineSoundTest, AnMp3BlockWithASeekCountDiscardsIt) {
    std::string dir = VISTREL_TEST_DATA;
    dir.append("/flash/sound/");
    const std::vector<uint8_t> swf = ReadFile(dir + "mp3-mono.swf");
    const std::vector<uint8_t> ref = ReadFile(dir + "mp3-mono.s16");
    ASSERT_FALSE(swf.empty());
    // The fixture's DefineSound data: id, format, count, seek, then the MP3 frames.
    flash::SParser p;
    p.Attach(const_cast<uint8_t*>(swf.data()), 8, static_cast<int32_t>(swf.size()));
    flash::SRECT r;
    p.GetRect(&r);
    p.GetDWord();
    std::vector<uint8_t> frames;
    for (;;) {
        const int code = p.GetTag(static_cast<long>(swf.size()));
        if (code <= 0) break;
        if (code == 14) {
            frames.assign(swf.begin() + p.position + 9, swf.begin() + p.tagEnd);
            break;
        }
        p.position = p.tagEnd;
    }
    ASSERT_FALSE(frames.empty());
    MovieBytes m(2);
    m.Tag(45, Cat({{0x2A, 0x2A}, U16(2000), U16(0)}));
    m.Show();
    const int32_t block = m.Tag(19, Cat({U16(4000), U16(576), frames}), true);
    m.Show();
    m.End();
    player_.soundMix = nullptr;  // the channel is fed by hand here
    Load(m);
    CSoundChannel ch;
    ch.sound = &movie_->streamSound;
    ch.decomp = flash::CreateDecompressor(0x20);
    movie_->streamChannel = &ch;
    movie_->streamPosition = block - 6;
    movie_->streamResync = 1;
    ASSERT_EQ(1, movie_->DoSoundFrame());
    EXPECT_EQ(4000 - 576, ch.blockLeft);
    EXPECT_EQ(1, ch.pendingFlag);
    EXPECT_EQ(576, ch.pendingSilence);
    EXPECT_EQ(0, movie_->streamResync);
    std::vector<int16_t> got(1000);
    ch.decomp->Decompress(got.data(), 1000);
    for (size_t i = 0; i < got.size(); ++i) {
        const size_t at = 2 * (576 + i);
        ASSERT_EQ(static_cast<int16_t>(ref[at] | ref[at + 1] << 8), got[i]) << i;
    }
    movie_->streamChannel = nullptr;
    player_.soundMix = mix_.get();
}

// The stream's frames reach the device after its first buffer's fade-in, and ElapsedFrames paces
// by what completed plus the clock since the last completion (44 frames a unit, at most 2772).
TEST_F(TimelineSoundTest, AStreamPlaysAndPacesByItsFrames) {
    MovieBytes m(40);
    m.Tag(45, StreamHead(0x3E, 1470));
    m.Show();
    for (int f = 1; f < 40; ++f) {
        m.Tag(19, PcmBlock(1470, 8000), true);
        m.Show();
    }
    m.End();
    Load(m);
    movie_->DoFrame(1, 0);
    CSoundChannel* ch = movie_->streamChannel;
    ASSERT_NE(nullptr, ch);
    ASSERT_EQ(0, ch->framesPlayed);
    ASSERT_EQ(0, ch->starved);
    EXPECT_EQ(0, ch->ElapsedFrames());
    gTicks += 1;  // 16 units: 704 frames more
    EXPECT_EQ((704 + 735) / 1470, ch->ElapsedFrames());
    gTicks += 2;  // 48 units: 2112 frames
    EXPECT_EQ(1, ch->ElapsedFrames());
    gTicks += 10;  // at most 2772 frames
    EXPECT_EQ(2, ch->ElapsedFrames());
    Step(2 * 2048 + 256);  // both first buffers complete
    EXPECT_EQ(2 * 2048, ch->framesPlayed);
    EXPECT_EQ((2 * 2048 + 735) / 1470, ch->ElapsedFrames()) << "the completion read the clock";
    const std::vector<SInt16> got = sink_->Int16();
    ASSERT_EQ(2u * (4096 + 256), got.size());
    for (int f = 0; f < 2048; ++f) ASSERT_EQ((8000 * (f * 16)) >> 15, got[2 * f]) << f;
    for (int f = 2048; f < 4096; ++f) ASSERT_EQ(8000, got[2 * f + 1]) << f;
}

// A sound's transform chain: its timeline's, then each sprite's and level root's up to (not
// including) the display root, then the player's, each acting after the one before.
TEST_F(TimelineSoundTest, TransformsChainFromTheTimelineToThePlayer) {
    MovieBytes m(2);
    m.Show();
    m.Show();
    m.End();
    Load(m);
    ASSERT_NE(nullptr, movie_->rootObject);
    flash::SObject* spriteObject = player_.PlaceObject(movie_->rootObject, 3, "s", flash::kVYCharSprite);
    ASSERT_NE(nullptr, spriteObject);
    flash::ScriptThread* sprite = spriteObject->thread;
    sprite->soundXform = flash::SoundXform{100, 50, 50, 0, 100};    // left from both, right as it is
    movie_->soundXform = flash::SoundXform{100, 0, 100, 100, 0};    // the channels swapped
    player_.soundXform = flash::SoundXform{50, 100, 0, 0, 100};     // half volume
    // The display root itself, were it taken for a sprite, would swap the channels again.
    player_.displayRoot.charType = flash::kVYCharSprite;
    player_.displayRoot.thread = movie_;
    std::vector<int16_t> samples;
    for (int i = 0; i < 6000; ++i) {
        samples.push_back(16000);
        samples.push_back(8000);
    }
    flash::CSound s{};
    s.format = 0x3F;
    s.samples = reinterpret_cast<uint8_t*>(samples.data());
    s.dataLength = static_cast<int32_t>(samples.size() * 2);
    s.sampleCount = 6000;
    auto* ch = new CSoundChannel;
    ch->sound = &s;
    ch->xformTimeline = sprite;
    ++ch->refCount;
    mix_->AddSound(ch);
    CSoundChannel::Release(ch);
    Step(2048);
    const std::vector<SInt16> got = sink_->Int16();
    ASSERT_EQ(2u * 2048, got.size());
    // Left (16000 + 8000) / 2, right 8000; swapped; halved (in the other order: 6000 and 8000).
    for (size_t f = 0; f < 2048; ++f) {
        ASSERT_EQ(4000, got[2 * f]) << f;
        ASSERT_EQ(6000, got[2 * f + 1]) << f;
    }
    player_.displayRoot.thread = nullptr;
    player_.displayRoot.charType = 0;
    // The sprite goes: its channels take the root timeline's transforms.
    player_.RemoveObject(spriteObject);
    ASSERT_NE(nullptr, mix_->channels);
    EXPECT_EQ(static_cast<flash::ScriptThread*>(movie_), mix_->channels->xformTimeline);
    mix_->ClearXform(movie_);
    EXPECT_EQ(nullptr, mix_->channels->xformTimeline) << "the root's own go to none";
}

// Outside truth for a stream: av.swf (ffmpeg's swf muxer, MP3 stream blocks) played from its first
// block with the timeline paced by the stream's elapsed frames, the device stepped a buffer at a
// time: what it played equals the model over mpg123's decode of the blocks (the fade-in of the
// first buffer, the doubling to 44.1 kHz, the duplication to stereo).
TEST_F(TimelineSoundTest, AvStreamEqualsTheModelOverMpg123) {
    std::string path = VISTREL_TEST_DATA;
    path.append("/flash/sound/mix-av-stream.s16");
    const std::vector<uint8_t> truth = ReadFile(path);
    ASSERT_FALSE(truth.empty());
    const size_t frames = truth.size() / 4;
    player_.Run();  // running before frame 0, so its block starts the stream
    bytes_ = flash::testing::ReadMovieFile("av.swf");
    ASSERT_FALSE(bytes_.empty());
    movie_ = player_.Level0();
    movie_->PushDataBuf(bytes_.data(), static_cast<long>(bytes_.size()));
    movie_->PushDataComplete();
    CSoundChannel* ch = movie_->streamChannel;
    ASSERT_NE(nullptr, ch);
    EXPECT_EQ(0x2Au, movie_->streamSound.format);
    EXPECT_EQ(1837, movie_->streamSound.sampleCount);
    int lastFrame = 0;
    for (size_t done = 0; done < frames; done += 512) {
        Step(512);
        // The picture follows the sound: the timeline goes to the frame the stream reached (short of
        // the movie's last frame, whose end would stop the stream).
        const int32_t reached = ch->ElapsedFrames();
        ASSERT_GE(reached, lastFrame) << "elapsed frames never go back";
        lastFrame = reached;
        while (movie_->currentFrame < reached && movie_->currentFrame < 11) movie_->DoFrame(1, 0);
        ASSERT_EQ(ch, movie_->streamChannel);
    }
    EXPECT_EQ(11, movie_->currentFrame);
    const std::vector<SInt16> got = sink_->Int16();
    ASSERT_EQ(frames * 2, got.size());
    for (size_t i = 0; i < frames * 2; ++i)
        ASSERT_EQ(static_cast<int16_t>(truth[2 * i] | truth[2 * i + 1] << 8), got[i]) << "sample " << i;
}

}  // namespace
