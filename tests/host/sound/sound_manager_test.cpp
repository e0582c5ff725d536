// The sound manager's channels: ffmpeg's PCM movies played as scheduled sounds into a
// hand-stepped device, sample for sample what ffmpeg decodes; rates, base notes and the rate
// multiplier; volume and init flags; the channel's information and refusals.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/generic_types.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/host/sound/sound_channel_fixture.h"
#include "tests/support/json_lite.h"
#include "tests/support/tool_run.h"

namespace {

// Ends in a slash so that a bare name can be appended: a case called "ulaw" reads "ulaw.mov" for
// the sound and "ulaw_mov.json" for the packet report.
const std::string kSoundData = std::string(VISTREL_TEST_DATA "/sound/");

// A file that cannot be opened gives an empty vector instead of a failure here. The tests notice
// it when they check a packet's offset and size against the vector's size.
std::vector<UInt8> FileBytes(const std::string& path) {
    std::vector<UInt8> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        UInt8 buffer[4096];
        // fread returns 0 both at the end and on an error, so a read that breaks off yields the
        // bytes gathered so far.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

// ffmpeg's decode of a file's sound as interleaved 16-bit little-endian samples.
std::vector<SInt16> FfmpegS16(const std::string& path) {
    // The output is raw samples without a container header, so byte 0 of the captured output is
    // already the low byte of the first sample.
    const ToolRun run =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f s16le -c:a pcm_s16le -");
    EXPECT_EQ(0, run.status) << path;
    std::vector<SInt16> out(run.out.size() / 2);
    // The bytes go through UInt8 because char may be signed. With the bytes 0x80 0x12 the sample
    // is 0x1280; a sign-extended 0x80 would set the upper bits in the OR and give 0xFF80.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<SInt16>(static_cast<UInt8>(run.out[2 * i]) |
                                     (static_cast<UInt8>(run.out[2 * i + 1]) << 8));
    return out;
}

// The device takes the file's own rate and channel count, so source and device frames correspond
// one to one and the comparison can be exact. The test plays the first header itself and leaves
// the others to the callback.
TEST_F(SoundChannelTest, FfmpegPcmMoviesPlaySampleForSampleAsScheduledSounds) {
    // Each packet ffprobe reports is one scheduled sound; the callback of each queues the next.
    struct Case {
        const char* name;
        UInt8 encode;
        // Stays 0 for the extended headers, where the bit size alone tells the samples' layout;
        // the compressed ones name it by code, which is how "twos" and "sowt" tell the two byte
        // orders apart.
        OSType format;
        UInt16 bits;
    } cases[] = {
        {"pcm_u8", kSndExtendedEncode, 0, 8},  // 8-bit offset-binary in an extended header
        {"pcm_s8", kSndCompressedEncode, FourCC("twos"), 8},
        {"pcm_s16be", kSndExtendedEncode, 0, 16},  // 16-bit big-endian in an extended header
        {"pcm_s16be", kSndCompressedEncode, FourCC("twos"), 16},
        {"pcm_s16le", kSndCompressedEncode, FourCC("sowt"), 16},
    };
    for (const Case& c : cases) {
        // The header kind is part of the trace because pcm_s16be appears twice in the table.
        SCOPED_TRACE(std::string(c.name) + (c.encode == kSndExtendedEncode ? " extended" : " compressed"));
        const std::string path = kSoundData + c.name + ".mov";
        const JsonValue report = ReadJsonFile(kSoundData + c.name + "_mov.json");
        const UInt32 channels = static_cast<UInt32>(report["stream"]["channels"].asInt());
        const double rate = report["stream"]["sample_rate"].asDouble();
        // A fatal assertion inside a helper returns from that helper alone; the wrapper makes the
        // test stop as well.
        ASSERT_NO_FATAL_FAILURE(MakeDevice(rate, channels));
        // The headers are built from addresses inside this buffer, so it has to stay unchanged and
        // alive until the channel is disposed.
        const std::vector<UInt8> file = FileBytes(path);
        const JsonValue& packets = report["packets"];
        std::vector<SndExtendedScheduledSoundHeader> headers;
        UInt64 frames = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            // A packet's row holds its byte offset at index 0, its size at 1 and its frame count
            // at 3.
            const auto offset = static_cast<size_t>(packets[i][0].asInt());
            const auto size = static_cast<size_t>(packets[i][1].asInt());
            // Has to come before &file[offset] is formed. It also catches a movie that could not
            // be read, whose vector is empty.
            ASSERT_LE(offset + size, file.size());
            const auto count = static_cast<UInt32>(packets[i][3].asInt());
            headers.push_back(Header(&file[offset], count, channels, c.bits, rate, c.encode, c.format));
            frames += count;
        }
        Chain chain;
        // Set once the vector is complete: a later push_back could move the headers while the
        // chain and the channel refer to them.
        chain.headers = &headers;
        // Points at a local of this pass of the loop, so it is set before the first sound is
        // played, and the channel is disposed before the pass ends.
        gChain = &chain;
        SndChannelPtr channel = nullptr;
        ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, ChainCallBack));
        ASSERT_EQ(kErrNone, Play(channel, &headers[0]));
        // A few buffers more than the sound: the rest is silence.
        for (UInt64 done = 0; done < frames + 512; done += 256)
            ASSERT_NO_FATAL_FAILURE(Step(256));
        // The loop rendered frames + 512 rounded up to whole steps of 256: for 1000 frames that is
        // six steps, or 1536 frames. The last sound has therefore ended well before its completion
        // is counted here.
        EXPECT_EQ(static_cast<int>(headers.size()), chain.completions.load());
        SCStatus status{};
        ASSERT_EQ(kErrNone, SndChannelStatus(channel, sizeof status, &status));
        EXPECT_FALSE(status.busy);
        // The count covers the sounds and leaves out the silence rendered after them.
        EXPECT_EQ(frames, status.framesPlayed);
        ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
        const std::vector<SInt16> want = FfmpegS16(path);
        std::vector<SInt16> got = sink_->Int16();
        // Checks the report's frame counts against ffmpeg's decode, so that a report missing
        // packets cannot pass as a shorter match.
        ASSERT_EQ(want.size(), frames * channels);
        ASSERT_GE(got.size(), want.size());
        // The tail is checked before the resize below cuts it off.
        for (size_t i = want.size(); i < got.size(); ++i)
            ASSERT_EQ(0, got[i]) << i;
        got.resize(want.size());
        EXPECT_EQ(want, got);
        // gtest runs TearDown once after the whole test, but each case makes a device of its own,
        // so the case takes its device down itself.
        TearDown();
        // Cleared so that the TearDown gtest runs after the body does not meet a device that is
        // already gone.
        device_ = 0;
    }
}

// One device at 22050 Hz serves all the cases. What is measured is how many device frames 1000
// source frames take; the sample values are not looked at.
TEST_F(SoundChannelTest, RatesBaseNotesAndTheMultiplierSetHowFastASoundPlays) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(22050, 1));
    std::vector<UInt8> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<UInt8>(i * 7);
    struct Case {
        const char* what;
        double rate;
        // The base note: 60 plays the data at the header's rate, 48, twelve semitones lower, at
        // twice that rate.
        UInt8 note;
        // 16.16 fixed point: 0x10000 is 1.0 and 0x20000 is 2.0.
        Fixed multiplier;
        // This is 1000 * 22050 / (rate * octave factor * multiplier). For 33075 Hz at note 48 the
        // data runs at 66150 Hz, three times the device's rate, hence 1000 / 3 = 333.
        UInt64 deviceFrames;  // what 1000 frames take on the device
    } cases[] = {
        {"the device's rate", 22050, 60, 0x10000, 1000},
        // Rate 3.0 at 22050: halved once to 1.5 with base note 48, the header's rate 33075 Hz.
        {"33075 Hz an octave up", 33075, 48, 0x10000, 333},
        {"11025 Hz", 11025, 60, 0x10000, 2000},
        {"multiplier 2.0", 22050, 60, 0x20000, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SndExtendedScheduledSoundHeader> headers{
            Header(data.data(), 1000, 1, 8, c.rate, kSndExtendedEncode, 0, c.note)};
        Chain chain;
        chain.headers = &headers;
        gChain = &chain;
        SndChannelPtr channel = nullptr;
        ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, ChainCallBack));
        const SndCommand rate{kSndRateMultiplierCmd, 0, c.multiplier};
        // Given before the sound is played, so the multiplier holds from its first frame.
        ASSERT_EQ(kErrNone, SndDoImmediate(channel, &rate));
        EXPECT_EQ(c.multiplier, VYSndChannelRateMultiplier(channel));
        ASSERT_EQ(kErrNone, Play(channel, &headers[0]));
        // Twelve steps are 3072 frames, enough for the longest case of 2000.
        for (int i = 0; i < 12; ++i)
            ASSERT_NO_FATAL_FAILURE(Step(256));
        SCStatus status{};
        ASSERT_EQ(kErrNone, SndChannelStatus(channel, sizeof status, &status));
        // framesPlayed counts device frames, not source frames. The margin of one is for ratios
        // that do not divide evenly, such as 1000 / 3.
        EXPECT_NEAR(static_cast<double>(c.deviceFrames), static_cast<double>(status.framesPlayed), 1.0);
        // The chain holds a single header, so its callback has nothing further to queue.
        EXPECT_EQ(1, chain.completions.load());
        ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
    }
}

TEST_F(SoundChannelTest, VolumeAndInitFlagsSetTheSides) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, 2));
    std::vector<UInt8> data(2 * 100);
    for (size_t i = 0; i < 100; ++i) {
        StoreBE16(&data[2 * i], 0x4000);  // 0.5 in both sides (mono)
    }
    struct Case {
        const char* what;
        // Two 16-bit levels with 0x0100 as unity, the left side in the low half and the right in
        // the high half. 0x00800100 leaves the left at 0.5 and scales the right by 128 / 256 to
        // 0.25.
        UInt32 volume;
        SInt32 init;
        float left, right;
    } cases[] = {
        {"unity", 0x01000100, 0, 0.5f, 0.5f},
        {"balance -64 at 256: right at half", 0x00800100, 0, 0.5f, 0.25f},
        {"left only", 0x01000100, 2, 0.5f, 0.0f},
        {"right only", 0x01000100, 3, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device is kept from case to case, so a new sink is what limits the capture to this
        // case's frames.
        sink_ = std::make_shared<RecordingSink>();
        ASSERT_EQ(kErrNone, VYAudioDeviceSetCaptureSink(device_, sink_));
        std::vector<SndExtendedScheduledSoundHeader> headers{
            Header(data.data(), 100, 1, 16, 8000, kSndExtendedEncode, 0)};
        Chain chain;
        chain.headers = &headers;
        gChain = &chain;
        SndChannelPtr channel = nullptr;
        ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, ChainCallBack));
        const SndCommand volume{kSndVolumeCmd, 0, static_cast<intptr_t>(c.volume)};
        const SndCommand init{kSndReInitCmd, 0, c.init};
        // Both commands go ahead of the sound, so that its first frame already has the levels
        // under test.
        ASSERT_EQ(kErrNone, SndDoImmediate(channel, &volume));
        ASSERT_EQ(kErrNone, SndDoImmediate(channel, &init));
        EXPECT_EQ(c.volume, VYSndChannelVolume(channel));
        EXPECT_EQ(c.init, VYSndChannelInitFlags(channel));
        ASSERT_EQ(kErrNone, Play(channel, &headers[0]));
        // Exactly the sound's length: 100 stereo frames, the 200 floats expected below, with no
        // silence to trim.
        ASSERT_NO_FATAL_FAILURE(Step(100));
        ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
        const std::vector<float> got = sink_->Floats();
        ASSERT_EQ(200u, got.size());
        for (size_t i = 0; i < 100; ++i) {
            // Exact comparison works because 0.5, 0.25 and 0 are represented exactly in a float.
            ASSERT_EQ(c.left, got[2 * i]) << i;
            ASSERT_EQ(c.right, got[2 * i + 1]) << i;
        }
    }
}

// Flush drops the sounds still waiting and lets the current one finish, whereas quiet cuts off the
// current one. The frame counts tell the two apart.
TEST_F(SoundChannelTest, FlushAndQuietStopWhatWaitsAndPlays) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, 1));
    std::vector<UInt8> data(1000, 0xC0);
    // The three headers share one block of samples, which the channel only has to read.
    std::vector<SndExtendedScheduledSoundHeader> headers(
        3, Header(data.data(), 1000, 1, 8, 8000, kSndExtendedEncode, 0));
    for (auto& h : headers)
        h.scheduled.flags = 0;  // no callbacks: all three queued at once
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, nullptr));
    // By reference, so that the channel gets the address of the vector's element and not of a loop
    // copy.
    for (auto& h : headers)
        ASSERT_EQ(kErrNone, Play(channel, &h));
    // Half of the first sound, so one is playing and two are waiting when the flush comes.
    ASSERT_NO_FATAL_FAILURE(Step(500));
    SCStatus status{};
    ASSERT_EQ(kErrNone, SndChannelStatus(channel, sizeof status, &status));
    EXPECT_TRUE(status.busy);
    const SndCommand flush{kSndFlushCmd, 0, 0}, quiet{kSndQuietCmd, 0, 0};
    ASSERT_EQ(kErrNone, SndDoImmediate(channel, &flush));
    // 500 of these frames finish the first sound. The other 500 would belong to the second had it
    // survived the flush, and the count below would be 1500 instead of 1000.
    ASSERT_NO_FATAL_FAILURE(Step(1000));
    ASSERT_EQ(kErrNone, SndChannelStatus(channel, sizeof status, &status));
    EXPECT_FALSE(status.busy);  // the first played to its end, the others were forgotten
    EXPECT_EQ(1000u, status.framesPlayed);
    ASSERT_EQ(kErrNone, Play(channel, &headers[0]));
    ASSERT_NO_FATAL_FAILURE(Step(100));
    ASSERT_EQ(kErrNone, SndDoImmediate(channel, &quiet));
    ASSERT_NO_FATAL_FAILURE(Step(100));
    ASSERT_EQ(kErrNone, SndChannelStatus(channel, sizeof status, &status));
    EXPECT_FALSE(status.busy);
    // 1000 from before plus the 100 ahead of the quiet; the 100 frames stepped after it add
    // nothing.
    EXPECT_EQ(1100u, status.framesPlayed);
    ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
}

TEST_F(SoundChannelTest, InformationAndRefusals) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(44100, 2));
    ASSERT_EQ(kErrNone, VYAudioDeviceSetLatency(device_, 882));  // 20 ms
    SndChannelPtr channel = nullptr;
    EXPECT_EQ(kErrParam, VYSndNewChannel(&channel, 4, 0, nullptr));
    // A refused request leaves the caller's pointer as it was.
    EXPECT_EQ(nullptr, channel);
    EXPECT_EQ(kErrParam, VYSndNewChannel(nullptr, 5, 0, nullptr));
    ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 4, nullptr));
    EXPECT_EQ(4, VYSndChannelInitFlags(channel));
    // The answer is twelve packed bytes, a 64-bit value followed by a 32-bit scale. They are
    // copied out one by one because a struct of the two would usually be padded to sixteen.
    UInt8 latency[12] = {};
    ASSERT_EQ(kErrNone, SndGetInfo(channel, FourCC("olte"), latency));
    SInt64 value = 0;
    SInt32 scale = 0;
    std::memcpy(&value, latency, 8);
    std::memcpy(&scale, latency + 8, 4);
    EXPECT_EQ(44100, scale);
    // A lower bound, since the reported latency may include more than the 882 frames set on the
    // device.
    EXPECT_GE(value, 882);
    // Bands set are read back as a handle the caller frees.
    Fixed bands[3] = {100, 1000, 10000};
    struct {
        SInt16 count;
        Fixed* bands;
    } set{3, bands}, got{0, nullptr};
    ASSERT_EQ(kErrNone, SndSetInfo(channel, FourCC("eqsb"), &set));
    ASSERT_EQ(kErrNone, SndGetInfo(channel, FourCC("eqsb"), &got));
    EXPECT_EQ(3, got.count);
    Handle h = nullptr;
    // On the way back the pointer field carries a Handle instead of a Fixed pointer, so its bits
    // are copied into a variable of that type.
    std::memcpy(&h, &got.bands, sizeof h);
    ASSERT_NE(nullptr, h);
    // Three Fixed values of four bytes.
    ASSERT_EQ(12, GetHandleSize(h));
    EXPECT_EQ(0, std::memcmp(*h, bands, 12));
    DisposeHandle(h);
    const SInt16 on = 1;
    ASSERT_EQ(kErrNone, SndSetInfo(channel, FourCC("eqlo"), &on));
    SInt16 back = 0;
    ASSERT_EQ(kErrNone, SndGetInfo(channel, FourCC("eqlo"), &back));
    EXPECT_EQ(1, back);
    // 'dcfg' takes a description's configuration (here none: a PCM description without extensions).
    EXPECT_EQ(kErrParam, SndSetInfo(channel, FourCC("dcfg"), nullptr));
    SndDecompressionConfig config;
    config.format = FourCC("twos");
    config.channels = 2;
    config.sampleSize = 16;
    // 16.16 unsigned: 44100 << 16 is 2890137600, above the signed 32-bit maximum of 2147483647,
    // which is why the literal has its u suffix.
    config.sampleRate = 44100u << 16;
    EXPECT_EQ(kErrNone, SndSetInfo(channel, FourCC("dcfg"), &config));
    EXPECT_EQ(kErrParam, SndGetInfo(channel, FourCC("what"), &back));
    // A header the channel cannot play is refused: 24-bit samples, 'ima4', no data.
    std::vector<UInt8> data(64);
    // The 64 bytes would hold ten 24-bit frames, which need 30, so the refusal is due to the
    // sample size and not to a lack of data.
    SndExtendedScheduledSoundHeader bad = Header(data.data(), 10, 1, 24, 44100, kSndExtendedEncode, 0);
    EXPECT_EQ(kErrParam, Play(channel, &bad));
    bad = Header(data.data(), 10, 1, 16, 44100, kSndCompressedEncode, FourCC("zzzz"));  // no decoder
    EXPECT_EQ(kErrParam, Play(channel, &bad));
    bad = Header(nullptr, 10, 1, 16, 44100, kSndExtendedEncode, 0);
    EXPECT_EQ(kErrParam, Play(channel, &bad));
    // Starts as a non-null dummy that is not dereferenced, so the nullptr found below proves that
    // the command wrote its answer.
    ComponentInstance clock = reinterpret_cast<ComponentInstance>(1);
    const SndCommand getClock{kSndGetClockComponentCmd, 0, reinterpret_cast<intptr_t>(&clock)};
    EXPECT_EQ(kErrNone, SndDoImmediate(channel, &getClock));
    EXPECT_EQ(nullptr, clock);  // none before command 50
    ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
}

// The frame count in these headers is a count of packets, while the report gives decoded frames;
// the test keeps the two apart and compares the decoded output with ffmpeg's.
TEST_F(SoundChannelTest, CompressedSoundsDecodeAsFfmpegDoes) {
    // Each of ffprobe's packets is one compressed sound, its bytes given as the buffer size.
    struct Case {
        const char* name;
        OSType format;
        UInt32 bytesPerChannel;  // of a packet
    } cases[] = {
        {"ima4", FourCC("ima4"), 34},  // 64 frames a packet, stereo
        {"ima4_mono", FourCC("ima4"), 34},
        {"ulaw", FourCC("ulaw"), 1},
        {"alaw", FourCC("alaw"), 1},  // stereo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kSoundData + c.name + ".mov";
        const JsonValue report = ReadJsonFile(kSoundData + c.name + "_mov.json");
        const auto channels = static_cast<UInt32>(report["stream"]["channels"].asInt());
        const double rate = report["stream"]["sample_rate"].asDouble();
        ASSERT_NO_FATAL_FAILURE(MakeDevice(rate, channels));
        const std::vector<UInt8> file = FileBytes(path);
        const JsonValue& packets = report["packets"];
        std::vector<SndExtendedScheduledSoundHeader> headers;
        UInt64 frames = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto offset = static_cast<size_t>(packets[i][0].asInt());
            const auto size = static_cast<size_t>(packets[i][1].asInt());
            ASSERT_LE(offset + size, file.size());
            // For stereo ima4 a packet takes 34 * 2 = 68 bytes, so 680 bytes make a count of 10,
            // which decodes to 640 frames. For ulaw and alaw a packet is one frame.
            SndExtendedScheduledSoundHeader h =
                Header(&file[offset], static_cast<UInt32>(size / (c.bytesPerChannel * channels)), channels,
                       16, rate, kSndCompressedEncode, c.format);
            // The flag makes the channel heed the extended fields, among them the buffer size set
            // below.
            h.scheduled.flags |= kScheduledSoundExtended;
            h.recordSize = 134;
            h.extendedFlags = 2;
            h.bufferSize = static_cast<SInt32>(size);
            headers.push_back(h);
            frames += static_cast<UInt64>(packets[i][3].asInt());
        }
        Chain chain;
        chain.headers = &headers;
        gChain = &chain;
        SndChannelPtr channel = nullptr;
        ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, ChainCallBack));
        ASSERT_EQ(kErrNone, Play(channel, &headers[0]));
        for (UInt64 done = 0; done < frames + 512; done += 256)
            ASSERT_NO_FATAL_FAILURE(Step(256));
        EXPECT_EQ(static_cast<int>(headers.size()), chain.completions.load());
        SCStatus status{};
        ASSERT_EQ(kErrNone, SndChannelStatus(channel, sizeof status, &status));
        EXPECT_EQ(frames, status.framesPlayed);
        ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
        const std::vector<SInt16> want = FfmpegS16(path);
        std::vector<SInt16> got = sink_->Int16();
        ASSERT_EQ(want.size(), frames * channels);
        ASSERT_GE(got.size(), want.size());
        got.resize(want.size());
        // Searching for the first mismatch lets a failure report one position and two values
        // instead of printing two long vectors.
        size_t first = 0;
        while (first < want.size() && want[first] == got[first])
            ++first;
        // The message is evaluated on failure alone, and first is then below want.size(), so the
        // indexing stays in range.
        EXPECT_EQ(want.size(), first)
            << "first difference at sample " << first << ": " << want[first] << " against " << got[first];
        TearDown();
        device_ = 0;
    }
    // Packets cut short by the buffer size, and a buffer smaller than one packet, are refused.
    ASSERT_NO_FATAL_FAILURE(MakeDevice(22050, 1));
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, nullptr));
    std::vector<UInt8> bytes(34 * 4);
    SndExtendedScheduledSoundHeader h =
        Header(bytes.data(), 4, 1, 16, 22050, kSndCompressedEncode, FourCC("ima4"));
    EXPECT_EQ(kErrNone, Play(channel, &h));  // four whole packets
    h.scheduled.flags |= kScheduledSoundExtended;
    // One byte short of a 34-byte packet. Play still returns kErrNone, so an empty sound is not an
    // error.
    h.bufferSize = 33;
    EXPECT_EQ(kErrNone, Play(channel, &h));  // no whole packet: nothing to play
    h.extendedFlags = 4;                  // sizes that vary, past the buffer
    // Both entries are needed for the frame count of 2. The buffer size of 68 would fit two
    // packets of 34, but these sizes add up to 1034, and it is the second that reaches past the
    // end.
    SInt32 sizes[2] = {34, 1000};
    h.frameSizesArray = sizes;
    h.frameCount = 2;
    h.bufferSize = 68;
    EXPECT_EQ(kErrParam, Play(channel, &h));
    ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
}

TEST_F(SoundChannelTest, TheChannelClockCountsRenderedFramesAndStartsSoundsOnIt) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, 1));
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, nullptr));
    const SndCommand make{kSndClockComponentCmd, 1, 0};
    // The clock has to be made first; asked for earlier, the channel answers with nullptr.
    ASSERT_EQ(kErrNone, SndDoImmediate(channel, &make));
    ComponentInstance clock = nullptr;
    const SndCommand get{kSndGetClockComponentCmd, 0, reinterpret_cast<intptr_t>(&clock)};
    ASSERT_EQ(kErrNone, SndDoImmediate(channel, &get));
    ASSERT_NE(nullptr, clock);
    // A time base on it follows the frames the device renders, silence included.
    TimeBase tb = NewTimeBase();
    ASSERT_NE(nullptr, tb);
    SetTimeBaseMasterClock(tb, clock, nullptr);
    // The time is set to 0 before the rate starts it, and no frame has been rendered yet, so clock
    // time and the index of a captured frame are the same number.
    SetTimeBaseValue(tb, 0, 8000);
    SetTimeBaseRate(tb, 0x10000);
    ASSERT_NO_FATAL_FAILURE(Step(256));
    EXPECT_EQ(256, GetTimeBaseTime(tb, 8000, nullptr));
    // A sound for frame 700 of the clock starts there, in silence until then.
    std::vector<UInt8> data(100 * 2);
    for (size_t i = 0; i < data.size(); i += 2) {
        data[i] = 0x40;  // 0.5 in big-endian 16 bits
        data[i + 1] = 0;
    }
    SndExtendedScheduledSoundHeader h =
        Header(data.data(), 100, 1, 16, 8000, kSndCompressedEncode, FourCC("twos"));
    // Without this flag the start time would not be asked for, and the sound would follow as soon
    // as the channel is free.
    h.scheduled.flags |= kScheduledSoundPlayAtStart;
    h.scheduled.startTime = TimeRecord{Int64ToWide(700), 8000, nullptr};
    // The clock stands at 256 here, so frame 700 is still ahead.
    ASSERT_EQ(kErrNone, Play(channel, &h));
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(Step(256));
    // One step before the sound and four after queuing it: 5 * 256 = 1280.
    EXPECT_EQ(1280, GetTimeBaseTime(tb, 8000, nullptr));
    const std::vector<float> got = sink_->Floats();
    ASSERT_EQ(1280u, got.size());
    // The start falls inside a step: frame 700 is 188 frames into the one covering 512 to 767.
    // That step plays 68 frames of the sound and the next one the remaining 32, so the check
    // covers both an offset start and a carry across buffers.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ((i >= 700 && i < 800) ? 0.5f : 0.0f, got[i]) << "frame " << i;
    // The time base outlives the channel: its clock then stands still.
    ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
    const TimeValue stood = GetTimeBaseTime(tb, 8000, nullptr);
    // The device renders 256 more frames; a clock still tied to it would move the time base on.
    ASSERT_NO_FATAL_FAILURE(Step(256));
    EXPECT_EQ(stood, GetTimeBaseTime(tb, 8000, nullptr));
    DisposeTimeBase(tb);
}

}  // namespace
