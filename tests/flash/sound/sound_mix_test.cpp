// The mixer playing through the host sound manager into a hand-stepped virtual device whose
// output a capture sink keeps: start flags, in and out points, loops, the ninth channel, saturation,
// envelopes, starved and first stream buffers, volumes, a device that cannot open; and event
// sounds decoded from ADPCM made by ffmpeg and from MP3 against the model of the mixer's
// conversion over libavcodec's and mpg123's decodes (tests/data/flash/make_sound_tables.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "flash/core/engine_alloc.h"
#include "flash/sound/sound_decomp.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/sparser.h"
#include "host/audio/sound_output.h"
#include "tests/host/sound/sound_channel_fixture.h"

namespace {

using flash::CSound;
using flash::CSoundChannel;
using flash::CSoundMix;

// One mix buffer in frames at 44.1 kHz, 2048. The capture is interleaved stereo, so a buffer fills
// 2 x kBuf samples of it, and the left sample of frame f is at index 2 x f.
constexpr int kBuf = flash::kVYMixBufferFrames44;

// A PCM sound (little-endian coding) of the given format byte's low nibble.
struct PcmSound {
    std::vector<int16_t> samples;
    CSound sound{};
    // The sound points into this object's own vector, so the object must stay in place and outlive
    // the playing. A copy's sound would still point at the first object's samples. The parameter
    // is empty after the move, so the body reads the member.
    PcmSound(uint32_t lowNibble, std::vector<int16_t> s) : samples(std::move(s)) {
        sound.Init();
        sound.format = 0x30 | lowNibble;
        sound.samples = reinterpret_cast<uint8_t*>(samples.data());
        // The length is in bytes and the count in frames: Ramp(3000, 2) holds 6000 samples, which
        // gives 12000 bytes and 3000 frames.
        sound.dataLength = static_cast<int32_t>(samples.size() * 2);
        sound.sampleCount = static_cast<int32_t>(samples.size() / flash::SoundChannels(sound.format));
    }
};

class SoundMixTest : public SoundChannelTest {
protected:
    void SetUp() override {
        SoundChannelTest::SetUp();
        MakeDevice(44100, 2, 512);
    }
    void TearDown() override {
        // The mixer goes before the base class takes down the device it plays on. Left to the
        // destructor, it would outlive TearDown.
        mix_.reset();
        SoundChannelTest::TearDown();
    }
    // Opens the device: two buffers of silence go out, so channels added now are heard from
    // captured frame 2 x 2048 on.
    void Open() {
        mix_->OpenDevice();
        ASSERT_EQ(1, mix_->deviceOpen);
    }
    // Adds a channel the way a player would and returns it, or null when the mixer refused it. The
    // starter's reference is given up here, so the returned pointer is good only while the mixer
    // keeps the channel in its list.
    CSoundChannel* Start(CSound* s, uint32_t sync = 0, int32_t in = 0, int32_t out = flash::kVYSoundNoOutPoint,
                         int32_t loops = 0) {
        auto* ch = new CSoundChannel;
        ch->sound = s;
        ch->syncFlags = sync;
        ch->inPoint = in;
        ch->outPoint = out;
        ch->loops = loops;
        ++ch->refCount;
        mix_->AddSound(ch);
        // Read before the release: for a refused channel that release drops the last reference,
        // and ch may not be touched after it.
        const bool added = ch->mixer != nullptr;
        CSoundChannel::Release(ch);
        return added ? ch : nullptr;
    }
    // Counts what is linked, which includes channels that have finished but are not purged yet.
    int Count() {
        int n = 0;
        for (CSoundChannel* c = mix_->channels; c; c = c->next) ++n;
        return n;
    }
    // Left samples of the capture from frame `from`, `n` frames.
    std::vector<int16_t> Left(size_t from, size_t n) {
        const std::vector<SInt16> all = sink_->Int16();
        std::vector<int16_t> out;
        // A capture that is too short gives a shorter vector, so a comparison with a full buffer
        // fails instead of reading past the end.
        for (size_t i = from; i < from + n && 2 * i < all.size(); ++i) out.push_back(all[2 * i]);
        return out;
    }

    std::unique_ptr<CSoundMix> mix_ = std::make_unique<CSoundMix>();
};

// The channels are 1000 apart (frame 1 is 7 and 1007), so swapped or shifted samples show up. The
// left values wrap after frame 2857 (19999), and frame 2858 is 6.
std::vector<int16_t> Ramp(size_t frames, int channels) {
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s[i * channels + c] = static_cast<int16_t>((i * 7 + c * 1000) % 20000);
    return s;
}

TEST_F(SoundMixTest, AnEventSoundPlaysAsItIsThenSilence) {
    PcmSound a(0x0F, Ramp(3000, 2));
    ASSERT_NE(nullptr, Start(&a.sound));  // the device opens: the first two buffers hold the sound
    EXPECT_EQ(0xC4, VYSndChannelInitFlags(mix_->hostChannel));
    // Three buffers are 6144 frames: the 3000 of the sound, which end inside the second buffer,
    // then 3144 of silence.
    Step(3 * kBuf);
    const std::vector<SInt16> got = sink_->Int16();
    ASSERT_EQ(static_cast<size_t>(6 * kBuf), got.size());
    for (size_t i = 0; i < 6000; ++i) ASSERT_EQ(a.samples[i], got[i]) << i;
    for (size_t i = 6000; i < got.size(); ++i) ASSERT_EQ(0, got[i]) << i;
    EXPECT_EQ(1, Count()) << "marked while the buffer was built, unlinked on the player thread";
    mix_->PurgeList();
    EXPECT_EQ(0, Count());
}

// Given an output component, the mixer plays into that component's device (synthesizer -1), not
// into the default one.
TEST_F(SoundMixTest, AnOutputComponentChoosesTheDevice) {
    const SonorelDeviceID other = VYAudioAddDevice("SoundMixTestOther", 44100);
    ASSERT_NE(0u, other);
    ASSERT_EQ(kErrNone, VYAudioDeviceSetHandStepped(other, true));
    auto otherSink = std::make_shared<RecordingSink>();
    ASSERT_EQ(kErrNone, VYAudioDeviceSetCaptureSink(other, otherSink));
    Component c = nullptr;
    ASSERT_EQ(kErrNone, VYSoundOutputComponentForDevice(other, &c));
    ComponentInstance output = OpenComponent(c);
    ASSERT_NE(nullptr, output);
    PcmSound a(0x0F, Ramp(3000, 2));
    // Set before the first sound is added, because adding it is what opens the device.
    mix_->output = output;
    ASSERT_NE(nullptr, Start(&a.sound));
    ASSERT_EQ(kErrNone, VYAudioDeviceStep(other, 2 * kBuf));
    Step(2 * kBuf);
    const std::vector<SInt16> got = otherSink->Int16();
    ASSERT_EQ(static_cast<size_t>(4 * kBuf), got.size());
    for (size_t i = 0; i < 6000; ++i) ASSERT_EQ(a.samples[i], got[i]) << i;
    for (SInt16 v : sink_->Int16()) ASSERT_EQ(0, v) << "the default device hears nothing";
    // Taken down from the user to the used: the mixer plays through the component, and the
    // component stands for the device.
    mix_.reset();
    CloseComponent(output);
    VYAudioDeviceSetCaptureSink(other, nullptr);
    VYAudioRemoveDevice(other);
}

TEST_F(SoundMixTest, StartFlagsAndPoints) {
    PcmSound a(0x0F, Ramp(50000, 2));
    Open();
    // No test step runs in this test, so no new buffer is mixed and the channels stay where they
    // were started.
    ASSERT_NE(nullptr, Start(&a.sound));
    EXPECT_EQ(nullptr, Start(&a.sound, flash::kVYSoundSyncNoMultiple)) << "the sound plays already";
    ASSERT_NE(nullptr, Start(&a.sound));
    EXPECT_EQ(2, Count());
    EXPECT_EQ(nullptr, Start(&a.sound, flash::kVYSoundSyncStop));
    EXPECT_EQ(0, Count()) << "the stop flag stops every instance and starts none";
    EXPECT_EQ(nullptr, Start(&a.sound, 0, 500, 500)) << "out at the in point";
    EXPECT_EQ(nullptr, Start(&a.sound, 0, 900, 100));
    EXPECT_EQ(nullptr, Start(&a.sound, 0, 60000)) << "in past the sound's end";
    // Points in 44.1 kHz frames are shifted to the sound's rate: 22.05 kHz mono from 1000 to 3000.
    PcmSound b(0x0A, Ramp(4000, 1));
    // 22.05 kHz is half of 44.1 kHz, a shift by one: 2000 becomes 1000 and 6000 becomes 3000.
    CSoundChannel* ch = Start(&b.sound, 0, 2000, 6000);
    ASSERT_NE(nullptr, ch);
    EXPECT_EQ(1000, ch->position);
    EXPECT_EQ(3000, ch->endPosition);
    // A sound with no decompressor for its coding is not added.
    CSound bad = b.sound;
    // Only the coding nibble changes, from 3 to 4. Rate, size and channels stay valid, so the
    // refusal can only come from the coding.
    bad.format = 0x4A;
    EXPECT_EQ(nullptr, Start(&bad));
}

TEST_F(SoundMixTest, LoopsRestartAtTheInPointAndTheLastEndsInSilence) {
    PcmSound a(0x0F, Ramp(1000, 2));
    Open();
    // Each pass plays frames 200 to 999, that is 800 frames or 1600 samples. Three passes make
    // 2400 frames, so the third crosses the buffer boundary at 2048 and the join must not show.
    ASSERT_NE(nullptr, Start(&a.sound, 0, 200, flash::kVYSoundNoOutPoint, 3));
    Step(4 * kBuf);
    const std::vector<SInt16> got = sink_->Int16();
    const size_t base = 2 * kBuf * 2;
    // Index 400 is in-point frame 200 times two channels. The base skips the two silent buffers
    // that went out when the device opened.
    for (size_t k = 0; k < 3; ++k)
        for (size_t i = 0; i < 800 * 2; ++i) ASSERT_EQ(a.samples[400 + i], got[base + k * 1600 + i]) << k << " " << i;
    for (size_t i = base + 3 * 1600; i < base + 2 * kBuf * 2; ++i) ASSERT_EQ(0, got[i]) << i;
}

TEST_F(SoundMixTest, TheNinthChannelAdvancesUnheard) {
    PcmSound a(0x0F, std::vector<int16_t>(20000 * 2, 100));
    Open();
    std::vector<CSoundChannel*> ch;
    for (int i = 0; i < 9; ++i) ch.push_back(Start(&a.sound));
    Step(3 * kBuf);
    // Eight channels of 100 add up to 800; a ninth one heard would give 900.
    EXPECT_EQ(std::vector<int16_t>(kBuf, 800), Left(2 * kBuf, kBuf));
    // By now the audible buffer and the one queued behind it have both been mixed, so the position
    // is at least two buffers on. The unheard channel must keep the same time as the heard ones.
    EXPECT_GE(ch[0]->position, 2 * kBuf);
    EXPECT_EQ(ch[0]->position, ch[8]->position);
}

TEST_F(SoundMixTest, FullScaleChannelsSaturate) {
    for (int16_t v : {30000, -30000}) {
        PcmSound a(0x0F, std::vector<int16_t>(8000 * 2, v));
        // Each sign gets a new mixer and a new sink, so that the capture starts at frame 0 again
        // and the offsets below hold for both.
        mix_ = std::make_unique<CSoundMix>();
        sink_ = std::make_shared<RecordingSink>();
        ASSERT_EQ(kErrNone, VYAudioDeviceSetCaptureSink(device_, sink_));
        Open();
        Start(&a.sound);
        Start(&a.sound);
        Step(3 * kBuf);
        // Two channels sum to 60000, which is held at 32767. Plain 16-bit wrapping would give
        // -5536.
        EXPECT_EQ(std::vector<int16_t>(kBuf, v > 0 ? 32767 : -32768), Left(2 * kBuf, kBuf));
        mix_.reset();
    }
}

TEST_F(SoundMixTest, AnEnvelopePointInsideABufferSwitchesThere) {
    PcmSound a(0x0F, std::vector<int16_t>(8000 * 2, 16000));
    Open();
    // Built by hand rather than with Start, since the envelope has to be in place before the mixer
    // gets the channel.
    auto* ch = new CSoundChannel;
    ch->sound = &a.sound;
    ch->envelope.pointCount = 2;
    ch->envelope.points[0] = {0, 32768, 32768};
    ch->envelope.points[1] = {1000, 0, 16384};  // left fades out, right to half, by frame 1000
    ++ch->refCount;
    mix_->AddSound(ch);
    CSoundChannel::Release(ch);
    Step(3 * kBuf);
    const std::vector<SInt16> got = sink_->Int16();
    // Counted in frames here, not samples, hence the doubling at each use.
    const size_t base = 2 * kBuf;
    EXPECT_EQ(16000, got[2 * base]);
    EXPECT_GT(got[2 * (base + 999)], 0);
    for (size_t f = 1; f < 1000; ++f) ASSERT_LE(got[2 * (base + f)], got[2 * (base + f - 1)]) << f;
    // After the last point its levels hold: the left stays at 0 and the right at 16000 x 16384 /
    // 32768 = 8000.
    for (size_t f = 1000; f < static_cast<size_t>(kBuf); ++f) {
        ASSERT_EQ(0, got[2 * (base + f)]) << f;
        ASSERT_EQ(8000, got[2 * (base + f) + 1]) << f;
    }
}

// A stream fed by a procedure the test controls: `blocks` blocks of constant samples, then none.
struct Feed {
    int blocks = 0;
    int fetches = 0;
    static Feed* current;
};
Feed* Feed::current = nullptr;

int FeedProc(CSoundChannel* ch) {
    Feed* f = Feed::current;
    ++f->fetches;
    // Zero tells the mixer that no block is ready, which is how a test starves the stream.
    if (f->blocks <= 0) return 0;
    --f->blocks;
    // Each fetch hands out the same sound again: the block's frame count is refilled and the
    // decompressor is set back to the first frame. Without the second step the next block would
    // continue past the stored data.
    ch->blockLeft = ch->sound->sampleCount;
    ch->decomp->Setup(ch->sound, 1);
    return 1;
}

TEST_F(SoundMixTest, AStarvedStreamPlaysAFrameOfSilenceUncounted) {
    // 44100 / 30 = 1470 frames.
    PcmSound s(0x0F, std::vector<int16_t>(1470 * 2, 12000));  // one movie frame at 30 fps
    Feed feed;
    Feed::current = &feed;
    Open();
    auto* ch = new CSoundChannel;
    ch->sound = &s.sound;
    ch->fetchProc = FeedProc;
    // The test keeps this reference to the end, because it reads the channel's counters after
    // stepping.
    ++ch->refCount;
    mix_->AddSound(ch);
    Step(3 * kBuf);
    EXPECT_EQ(std::vector<int16_t>(kBuf, 0), Left(2 * kBuf, kBuf));
    EXPECT_EQ(0, ch->framesPlayed);
    EXPECT_EQ(1, ch->starved);
    EXPECT_EQ(1, ch->playingSilence);
    EXPECT_EQ(0, ch->ElapsedFrames());
    // Stopped while the sound and the feed still exist. Both are locals, gone by the time TearDown
    // destroys the mixer.
    ch->Stop();
    CSoundChannel::Release(ch);
}

TEST_F(SoundMixTest, TheFirstStreamBufferFadesInAndPlayedFramesCount) {
    PcmSound s(0x0F, std::vector<int16_t>(1470 * 2, 16384));
    Feed feed;
    // 100 blocks are 147000 frames, so the stream cannot run dry here. A block is shorter than a
    // buffer (1470 against 2048), so filling one buffer takes more than one fetch.
    feed.blocks = 100;
    Feed::current = &feed;
    Open();
    auto* ch = new CSoundChannel;
    ch->sound = &s.sound;
    ch->fetchProc = FeedProc;
    ++ch->refCount;
    mix_->AddSound(ch);
    // Two silent buffers and two of the stream, then 256 frames more, so that the device is past
    // the end of the second stream buffer and its completion has been counted.
    Step(4 * kBuf + 256);
    const std::vector<int16_t> first = Left(2 * kBuf, kBuf);
    // The ramp's level after f frames is f x 16 (of 32768).
    for (int f = 0; f < kBuf; ++f) ASSERT_EQ((16384 * (f * 16)) >> 15, first[static_cast<size_t>(f)]) << f;
    EXPECT_EQ(std::vector<int16_t>(kBuf, 16384), Left(3 * kBuf, kBuf)) << "only the first buffer";
    // Two stream buffers have completed.
    EXPECT_EQ(2 * kBuf, ch->framesPlayed);
    ch->Stop();
    CSoundChannel::Release(ch);
}

TEST_F(SoundMixTest, VolumesOf255AndMoreAreFull) {
    PcmSound a(0x0F, Ramp(100, 2));
    Open();
    struct Case {
        uint16_t left, right;
        UInt32 sent;
    };
    // The right volume travels in the high word and the left in the low one, with 0x100 as full.
    // So 128 and 64 are sent as 0x00400080, and 255, 300 and 1000 all become 0x100.
    for (const Case& c : {Case{255, 300, 0x01000100}, Case{128, 64, 0x00400080}, Case{0, 1000, 0x01000000}}) {
        mix_->SetVolume(c.left, c.right);
        EXPECT_EQ(c.sent, VYSndChannelVolume(mix_->hostChannel)) << c.left << " " << c.right;
    }
}

TEST_F(SoundMixTest, ADeviceThatCannotOpenRemovesEveryChannel) {
    PcmSound a(0x0F, Ramp(100, 2));
    auto* ch = new CSoundChannel;
    ch->sound = &a.sound;
    // Made before the failure is armed, so that the allocation which fails is the one for the
    // output buffers and not the decompressor's.
    ch->decomp = flash::CreateDecompressor(0x30);
    ++ch->refCount;
    flash::EngineFailAllocation(1, true);  // the output buffers
    mix_->AddSound(ch);
    // Disarmed at once, since the setting is not tied to this mixer and would reach later
    // allocations.
    flash::EngineFailAllocation(0);
    EXPECT_EQ(0, mix_->deviceOpen);
    EXPECT_EQ(nullptr, mix_->hostChannel);
    EXPECT_EQ(nullptr, mix_->channels);
    EXPECT_EQ(nullptr, ch->mixer);
    EXPECT_EQ(1, ch->refCount) << "only the starter's reference is left";
    CSoundChannel::Release(ch);
}

// ---- Outside truth: event sounds decoded by ffmpeg's ADPCM and by mpg123 ----

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The sound's data lies inside the file vector. Moving the struct keeps the pointer good, but a
// copy would still point into the original's bytes.
struct DefinedSound {
    std::vector<uint8_t> file;
    CSound sound{};
};

// The first DefineSound of a fixture movie.
DefinedSound LoadDefineSound(const std::string& path) {
    DefinedSound d;
    d.file = ReadFile(path);
    d.sound.Init();
    if (d.file.size() < 21) return d;
    flash::SParser p;
    // Parsing starts at byte 8, after the signature, version and file length. The frame rectangle,
    // frame rate and frame count are then read only to reach the first tag.
    p.Attach(d.file.data(), 8, static_cast<int32_t>(d.file.size()));
    flash::SRECT frame;
    p.GetRect(&frame);
    p.GetWord();
    p.GetWord();
    for (;;) {
        const int code = p.GetTag(static_cast<long>(d.file.size()));
        // Code 0 is the End tag. Leaving here without a DefineSound returns the sound as Init left
        // it, which the test's check of the sample count is there to catch.
        if (code <= 0) break;
        if (code == 14) {
            // The character ID, not needed here.
            p.GetWord();
            d.sound.format = p.GetByte();
            d.sound.sampleCount = static_cast<int32_t>(p.GetDWord());
            // In MP3 sounds the seek count stands in front of the frames. It must be read before
            // the position is taken as the start of the data, or the data would begin two bytes
            // early.
            if ((d.sound.format & 0xF0) == flash::kVYSoundCodingMP3) d.sound.seekSamples = p.GetWord();
            d.sound.samples = d.file.data() + p.position;
            d.sound.dataLength = p.tagEnd - p.position;
            break;
        }
        // Jumps to the next tag whatever the contents of this one.
        p.position = p.tagEnd;
    }
    return d;
}

TEST_F(SoundMixTest, EventSoundsEqualTheModelOverOutsideDecodes) {
    std::string dir = VISTREL_TEST_DATA;
    dir.append("/flash/sound/");
    for (const char* name : {"adpcm-ff-mono", "adpcm-ff-stereo", "mp3-mono", "mp3-stereo"}) {
        SCOPED_TRACE(name);
        mix_ = std::make_unique<CSoundMix>();
        std::string swf = dir;
        swf.append(name).append(".swf");
        std::string mixed = dir;
        mixed.append("mix-").append(name).append(".s16");
        DefinedSound d = LoadDefineSound(swf);
        ASSERT_GT(d.sound.sampleCount, 0);
        const std::vector<uint8_t> truth = ReadFile(mixed);
        ASSERT_FALSE(truth.empty());
        // Four bytes a frame: the model files are 16-bit stereo, for the mono sounds too.
        const size_t frames = truth.size() / 4;
        sink_ = std::make_shared<RecordingSink>();
        ASSERT_EQ(kErrNone, VYAudioDeviceSetCaptureSink(device_, sink_));
        // The device is not opened beforehand, so the sound itself fills the first buffers and
        // captured frame 0 lines up with the model's frame 0.
        ASSERT_NE(nullptr, Start(&d.sound));
        Step(static_cast<UInt32>(frames));
        const std::vector<SInt16> got = sink_->Int16();
        ASSERT_EQ(frames * 2, got.size());
        for (size_t i = 0; i < frames * 2; ++i) {
            // Joined low byte first, whatever the machine's order; the cast restores the sign, so
            // FF FF becomes 65535 and then -1.
            const int16_t want = static_cast<int16_t>(truth[2 * i] | truth[2 * i + 1] << 8);
            ASSERT_EQ(want, got[i]) << "sample " << i;
        }
        // MP3 also within 2 units of the model over ffmpeg's decoder.
        std::string viaFfmpeg = dir;
        viaFfmpeg.append("mix-").append(name).append(".ffmpeg.s16");
        const std::vector<uint8_t> near = ReadFile(viaFfmpeg);
        if (std::string(name).rfind("mp3", 0) == 0) {
            // Equal sizes also keep the indexing of the second file within bounds.
            ASSERT_EQ(truth.size(), near.size());
            for (size_t i = 0; i < frames * 2; ++i) {
                const int want = static_cast<int16_t>(near[2 * i] | near[2 * i + 1] << 8);
                ASSERT_LE(std::abs(want - got[i]), 2) << "sample " << i;
            }
        }
        // The mixer must go before the loop body ends, because its channel may still point at this
        // pass's sound.
        mix_.reset();
    }
}

}  // namespace
