// The audio channel's writing: the sample references of a chunk, and whole recordings through the
// grabber into movies that ffmpeg reads back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "SeqGrab/audio/channel/sg_audio_channel_internal.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "tests/SeqGrab/audio/channel/audio_channel_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// Checks audio writing at two levels. The reference tests call the splitting functions directly
// with made-up chunk sizes and packet tables, so they need no device or grabber. The recording
// tests step a test microphone by hand, pull and idle after each step, and let a hand-set clock
// say how long the recording lasted. Their results are read from the finished movie, through
// ffmpeg and ffprobe or through the movie calls. The last test drives a channel directly in
// preview and looks at its queue instead.
constexpr OSType kAudo = kSGAudioPropClassChannel;

// A file that can't be opened gives an empty vector, not an error, so callers find it out through
// their size check.
std::vector<UInt8> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(f), {});
}
std::string Fixture(const char* name) { return TestDataPath("/audio/sgaudio/", name); }

TEST(AudioChunkReferences, ConstantBitRateChunksAreCutInHalvesOfAtMostOneMebibyte) {
    struct Case {
        UInt32 size;
        AudioStreamBasicDescription format;
        std::vector<UInt32> pieces;
    };
    const AudioStreamBasicDescription s16 = PCMFormat(48000, 2, 16, 0xE);
    const AudioStreamBasicDescription s24 = PCMFormat(48000, 2, 24, 0xC);
    // Halving starts afresh on what is left after each piece. 3145728 halves twice to 786432; the
    // remaining 2359296 halves twice to 589824; the remaining 1769472 halves once to 884736, and
    // the last 884736 is under the limit and goes whole.
    const Case cases[] = {
        {3145728, s16, {786432, 589824, 884736, 884736}},
        {4096, s16, {4096}},
        // Halves that would split a 6-byte frame end on a whole frame.
        {0x180006, s24, {786432, 786438}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        const std::vector<STSampleReference> refs = sgaudio::ConstantBitRateReferences(1000, k.size, k.format);
        ASSERT_EQ(refs.size(), k.pieces.size());
        // The pieces must lie end to end from the chunk's offset, without gaps or overlaps.
        int64_t at = 1000;
        for (size_t i = 0; i < refs.size(); ++i) {
            EXPECT_EQ(refs[i].dataSize, k.pieces[i]);
            EXPECT_EQ(refs[i].dataOffset, at);
            EXPECT_EQ(refs[i].durationPerSample, 1);
            // One sample is one PCM frame here: 786432 bytes at 4 bytes a frame make 196608
            // samples.
            EXPECT_EQ(refs[i].numberOfSamples, k.pieces[i] / k.format.mBytesPerPacket);
            at += refs[i].dataSize;
        }
    }
}

TEST(AudioChunkReferences, VariablePacketsAreOneReferenceEachAndEmptyOnesFold) {
    std::vector<SonorelStreamPacketDescription> packets;
    SInt64 at = 0;
    for (UInt32 i = 0; i < 8; ++i) {
        const UInt32 size = i == 5 ? 0 : 100 + i;  // the sixth packet has no bytes
        packets.push_back({at, 0, size});
        at += size;
    }
    // The eight packets add up to 723 bytes, which is passed as the chunk size, so this one starts
    // exactly at the end.
    packets.push_back({at, 0, 50});  // past the chunk's end: passed over
    const std::vector<STSampleReference> refs = sgaudio::PacketReferences(5000, static_cast<UInt32>(at), packets, 1024);
    ASSERT_EQ(refs.size(), 7u);
    for (size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(refs[i].durationPerSample, 1024);
        // An empty packet still stands for 1024 frames of time. Counting it in the reference
        // before it keeps the total duration right without a reference of zero bytes.
        EXPECT_EQ(refs[i].numberOfSamples, i == 4 ? 2u : 1u) << i;  // packet 5 takes the empty one
    }
    // From here the reference index is one behind the packet index: packet 6 starts at 510, after
    // 100 + 101 + 102 + 103 + 104 + 0 bytes, so its reference is at 5510.
    EXPECT_EQ(refs[5].dataOffset, 5000 + packets[6].mStartOffset);
    EXPECT_EQ(refs[5].dataSize, 106u);
}

class AudioWriting : public AudioChannelFixture {
  protected:
    // Records `frames` of the microphone into the output movie, the grabber's clock stepped to `clockFrames`.
    void RecordMovie(SonorelDeviceID mic, SGChannel c, UInt32 frames, UInt32 clockFrames, Float64 rate) {
        ASSERT_EQ(StatusOf(SGPrepare(grabber, false, true)), kErrNone);
        TimeBase tb = nullptr;
        ASSERT_EQ(StatusOf(SGGetTimeBase(grabber, &tb)), kErrNone);
        VYHandClockSetMicros(0);
        ASSERT_EQ(OpenAComponent(VYHandClockComponent(), &clock), kErrNone);
        // The hand clock has to be the time base's master before recording starts, so that real
        // time has no part in the measured length.
        SetTimeBaseMasterClock(tb, clock, nullptr);
        ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
        // 12000 frames take eleven steps of 1024 and a last one of 736.
        for (UInt32 done = 0; done < frames; done += 1024) {
            ASSERT_EQ(VYAudioDeviceStep(mic, std::min<UInt32>(1024, frames - done)), kErrNone);
            ASSERT_EQ(SGAudioChannelTestPull(c), kErrNone);  // whatever the thread has not pulled yet
            // Idling comes after the pull so that it finds the packets just captured.
            ASSERT_EQ(StatusOf(SGIdle(grabber)), kErrNone);
        }
        // The clock stands at 0 through the whole loop and jumps once, before the stop, which
        // therefore sees the wanted length: 9600 frames at 48000 give 200000 microseconds.
        VYHandClockSetMicros(static_cast<SInt64>(clockFrames * 1e6 / rate));
        ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    }
    void TearDown() override {
        // The time base refers to the clock as its master, so the fixture is torn down first and
        // the clock closed after it.
        AudioChannelFixture::TearDown();
        if (clock) CloseComponent(clock);
    }
    ComponentInstance clock = nullptr;
};

TEST_F(AudioWriting, TheSoundTrackDecodesInFfmpegToTheMicrophonesSamples) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    VYAudioInputRef input;
    ASSERT_EQ(VYOpenRawFileInput(Fixture("in_f32le_2ch.raw"), "f32le", 2, &input), kErrNone);
    SonorelDeviceID mic = AddMic("mic", 2, 48000, input);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGSetChannelUsage(c, 1), kErrNone);
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(48000, 2, 16, 0xE)), kErrNone);
    // 0.05 s is 2400 frames, so the 12000 recorded ones fill five times that.
    ASSERT_EQ(Set(c, kAudo, FourCC("chnk"), 0.05f), kErrNone);  // several chunks
    ASSERT_EQ(SetOutput("pcm.mov"), kErrNone);
    RecordMovie(mic, c, 12000, 12000, 48000);
    const std::string movie = dir.Join("pcm.mov");
    const ToolRun decoded = RunCommand("ffmpeg -v error -i " + ShellQuoted(movie) + " -map 0:a:0 -f s16be -");
    ASSERT_EQ(decoded.status, 0);
    const std::vector<UInt8> want = ReadFile(Fixture("out_s16be.raw"));
    // The sizes must match before the bytes are compared, because std::equal walks the decoded
    // output for as long as the expected data lasts.
    ASSERT_EQ(decoded.out.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const UInt8*>(decoded.out.data())));
    const ToolRun probe = RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,"
                                     "channels,duration_ts -of csv=p=0 " + ShellQuoted(movie));
    EXPECT_EQ(probe.out, "pcm_s16be,48000,2,12000\n");
}

TEST_F(AudioWriting, ATrackLongerThanTheGrabbersClockIsTrimmed) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    VYAudioInputRef input;
    ASSERT_EQ(VYOpenRawFileInput(Fixture("in_f32le_2ch.raw"), "f32le", 2, &input), kErrNone);
    SonorelDeviceID mic = AddMic("mic", 2, 48000, input);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGSetChannelUsage(c, 1), kErrNone);
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(48000, 2, 16, 0xE)), kErrNone);
    ASSERT_EQ(SetOutput("trim.mov"), kErrNone);
    RecordMovie(mic, c, 12000, 9600, 48000);  // the queue holds 0.25 s, the clock says 0.2 s
    Movie movie = nullptr;
    ASSERT_EQ(StatusOf(SGGetMovie(grabber, &movie)), kErrNone);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(GetMovieTrackCount(movie), 1);
    Track track = GetMovieIndTrack(movie, 1);
    // Track durations are in the movie's time scale, not the sound's 48000. The exact comparison
    // holds when that scale can express a fifth of a second in whole units, as 120/600 does.
    EXPECT_EQ(static_cast<double>(GetTrackDuration(track)) / GetMovieTimeScale(movie), 0.2);
}

TEST_F(AudioWriting, IdleWhilePreviewingWritesNothing) {
    SonorelDeviceID mic = AddMic("mic", 2, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGSetChannelUsage(c, 1 | 2), kErrNone);
    // Each step below brings 4800 frames, twice this chunk length, so a lack of data can't be the
    // reason that nothing is written.
    ASSERT_EQ(Set(c, kAudo, FourCC("chnk"), 0.05f), kErrNone);
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    ASSERT_EQ(SGStartPreview(c), kErrNone);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(VYAudioDeviceStep(mic, 4800), kErrNone);
        ASSERT_EQ(SGAudioChannelTestPull(c), kErrNone);
        ASSERT_EQ(SGIdle(c), kErrNone);
    }
    // Every node stays in the queue, none was handed to the grabber.
    SGAudioTestNode n;
    EXPECT_TRUE(SGAudioChannelTestTakeNode(c, false, &n));
    ASSERT_EQ(SGStop(c), kErrNone);
}

}  // namespace
