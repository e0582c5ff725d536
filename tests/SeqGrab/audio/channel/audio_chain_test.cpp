// The audio channel's recording chain and packet queue: sizing, the formats it converts to, the default
// matrix, the queue's time stamps, and ffmpeg's encodes of the same input as the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "host/sound/channel_layout.h"
#include "tests/SeqGrab/audio/channel/audio_channel_fixture.h"
#include "tests/support/test_data.h"

namespace {

using AudioChain = AudioChannelFixture;

std::vector<UInt8> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(f), {});
}
std::string Fixture(const char* name) { return TestDataPath("/audio/sgaudio/", name); }

constexpr OSType kAudo = kSGAudioPropClassChannel;
constexpr OSType kAudr = kSGAudioPropClassRecordDevice;

TEST_F(AudioChain, LinearPCMEqualsFfmpegEncodesBitForBit) {
    struct Case {
        const char* file;
        UInt32 bits;
        UInt32 flags;
        // ffmpeg codes 24-bit samples from its 32-bit ones by dropping the low byte (rounding down), where
        // the host's converter rounds float to the nearest 24-bit value: they may differ by one step.
        int steps;
    };
    const Case cases[] = {
        {"out_s16be.raw", 16, kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked | kSonorelFormatFlagIsBigEndian, 0},
        {"out_s24le.raw", 24, kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked, 1},
        {"out_f32be.raw", 32, kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsPacked | kSonorelFormatFlagIsBigEndian, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        VYAudioResetDevices();
        VYAudioInputRef input;
        ASSERT_EQ(VYOpenRawFileInput(Fixture("in_f32le_2ch.raw"), "f32le", 2, &input), kErrNone);
        SonorelDeviceID mic = AddMic("mic", 2, 48000, input);
        SGChannel c = NewAudio();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(SGSetChannelUsage(c, 1), kErrNone);
        ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(48000, 2, k.bits, k.flags)), kErrNone);
        ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
        ASSERT_EQ(SGStartRecord(c), kErrNone);
        const std::vector<UInt8> want = ReadFile(Fixture(k.file));
        const UInt32 frames = static_cast<UInt32>(want.size() / (k.bits / 8 * 2));
        StepAndPull(mic, c, frames);
        std::vector<UInt8> got;
        UInt64 before = 0;  // packets of the nodes before
        for (const SGAudioTestNode& n : TakeAll(c)) {
            got.insert(got.end(), n.bytes.begin(), n.bytes.end());
            // Each fill's stamp follows the packets queued before it; its flags word counts the node's.
            ASSERT_FALSE(n.stamps.empty());
            EXPECT_EQ(n.stamps[0].mFlags, 0u);
            for (const AudioTimeStamp& t : n.stamps) EXPECT_EQ(t.mSampleTime, static_cast<Float64>(before + t.mFlags));
            before += n.packets;
        }
        ASSERT_EQ(got.size(), want.size());
        if (k.steps == 0) {
            size_t first = 0;
            while (first < got.size() && got[first] == want[first]) ++first;
            EXPECT_EQ(first, got.size()) << "first difference at byte " << first;
        } else {
            int worst = 0;
            for (size_t i = 0; i + 3 <= got.size(); i += 3) {
                auto s24 = [](const UInt8* p) { return (static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8; };
                worst = std::max(worst, std::abs(s24(&got[i]) - s24(&want[i])));
            }
            EXPECT_LE(worst, k.steps);
        }
        ASSERT_EQ(SGStop(c), kErrNone);
        SGDisposeChannel(grabber, c);
        audio.clear();
    }
}

TEST_F(AudioChain, QueueSizingFollowsChunkLatencyAndFormat) {
    struct Case {
        const char* what;
        Float64 rate;
        UInt32 channels;
        UInt32 deviceBuffer;
        AudioStreamBasicDescription format;
        Float32 chunk;
        int32_t playFlags;
        Float32 latency;
        UInt32 nodes;
        UInt32 packetsPerFill;
    };
    const AudioStreamBasicDescription s16 = PCMFormat(48000, 2, 16, 0xE);
    const AudioStreamBasicDescription qclp{8000, kSonorelFormatPureVoice, 0, 0, 0, 0, 1, 0, 0};
    const Case cases[] = {
        {"chunk 0.5 s", 48000, 2, 512, s16, 0.5f, 0x10, 0.0f, 8, 512},
        {"play flag 0x40 with 0.5 s latency", 48000, 2, 512, s16, 0.5f, 0x40, 0.5f, 9, 512},
        {"latency without 0x40", 48000, 2, 512, s16, 0.5f, 0x10, 0.5f, 8, 512},
        {"chunk 1 s", 48000, 2, 256, s16, 1.0f, 0x10, 0.0f, 4, 256},
        {"chunk past 4 s", 48000, 2, 256, s16, 5.0f, 0x10, 0.0f, 1, 256},
        // One device buffer makes less than a packet of 160 frames: PureVoice takes two.
        {"PureVoice", 8000, 1, 128, qclp, 0.5f, 0x10, 0.0f, 8, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VYAudioResetDevices();
        SonorelDeviceID mic = AddMic("mic", k.channels, k.rate);
        ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(mic, k.deviceBuffer), kErrNone);
        SGChannel c = NewAudio();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), k.format), kErrNone);
        ASSERT_EQ(Set(c, kAudo, FourCC("chnk"), k.chunk), kErrNone);
        ASSERT_EQ(Set(c, kAudo, FourCC("slat"), k.latency), kErrNone);
        ASSERT_EQ(SGSetChannelPlayFlags(c, k.playFlags), kErrNone);
        ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
        SGAudioTestQueueShape shape{};
        ASSERT_EQ(SGAudioChannelTestQueueShape(c, &shape), kErrNone);
        EXPECT_EQ(shape.nodeCount, k.nodes);
        EXPECT_EQ(shape.packetsPerFill, k.packetsPerFill);
        EXPECT_GE(shape.nodeCapacity, shape.fillSize);
        SGDisposeChannel(grabber, c);
        audio.clear();
    }
}

TEST_F(AudioChain, OutputFormatFlagsAfterTheBuild) {
    // Lossless formats take their flags from the device's depth; mono linear PCM is never non-interleaved.
    struct Case {
        const char* what;
        UInt32 deviceBits;
        AudioStreamBasicDescription format;
        UInt32 flags;
    };
    const Case cases[] = {
        {"alac from 24 bits", 24, {48000, kSonorelFormatLossless, 0, 0, 4096, 0, 2, 0, 0}, 3},
        {"alac from 16 bits", 16, {48000, kSonorelFormatLossless, 0, 0, 4096, 0, 2, 0, 0}, 1},
        {"flac from 24 bits", 24, {48000, kSonorelFormatFLAC, 0, 0, 0, 0, 2, 0, 0}, 3},
        {"mono lpcm", 32, PCMFormat(48000, 1, 16, 0xE), 0xE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VYAudioResetDevices();
        AddMic("mic", k.format.mChannelsPerFrame, 48000);
        SGChannel c = NewAudio();
        ASSERT_NE(c, nullptr);
        AudioStreamBasicDescription physical{};
        ASSERT_EQ(Get(c, kAudr, FourCC("frmt"), &physical), kErrNone);
        physical.mFormatID = kSonorelFormatLinearPCM;
        physical.mFormatFlags = k.deviceBits == 32 ? 0x9 : 0xC;
        physical.mBitsPerChannel = k.deviceBits;
        physical.mBytesPerFrame = physical.mBytesPerPacket = k.deviceBits / 8 * physical.mChannelsPerFrame;
        physical.mFramesPerPacket = 1;
        EXPECT_EQ(Set(c, kAudr, FourCC("frmt"), physical), kErrNone);
        ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), k.format), kErrNone);
        ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
        AudioStreamBasicDescription out{};
        ASSERT_EQ(Get(c, kAudo, FourCC("frmt"), &out), kErrNone);
        EXPECT_EQ(out.mFormatFlags, k.flags);
        EXPECT_EQ(out.mFormatFlags & kSonorelFormatFlagIsNonInterleaved, 0u);
        SGDisposeChannel(grabber, c);
        audio.clear();
    }
}

TEST_F(AudioChain, TheRingNeverOverwritesWhatTheWriterHasNotTaken) {
    // Recording with nobody writing: after the ring's nodes are full the pull drops what it cannot queue,
    // counts it, and the first nodes keep the first samples.
    VYAudioInputRef input;
    ASSERT_EQ(VYOpenRawFileInput(Fixture("in_f32le_2ch.raw"), "f32le", 2, &input), kErrNone);
    SonorelDeviceID mic = AddMic("mic", 2, 48000, input);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(48000, 2, 16, 0xE)), kErrNone);
    ASSERT_EQ(Set(c, kAudo, FourCC("chnk"), 0.125f), kErrNone);  // 32 nodes of 6000 frames
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    ASSERT_EQ(SGStartRecord(c), kErrNone);
    StepAndPull(mic, c, 48000 * 5, 4096);
    UInt32 dropped = 0;
    ASSERT_EQ(Get(c, kAudo, FourCC("drop"), &dropped), kErrNone);
    SGAudioTestQueueShape shape{};
    ASSERT_EQ(SGAudioChannelTestQueueShape(c, &shape), kErrNone);
    const std::vector<SGAudioTestNode> nodes = TakeAll(c);
    ASSERT_EQ(nodes.size(), shape.nodeCount);
    UInt64 kept = 0;
    for (const SGAudioTestNode& n : nodes) kept += n.packets;
    EXPECT_EQ(kept + dropped, 48000u * 5);
    EXPECT_GT(dropped, 0u);
    const std::vector<UInt8> want = ReadFile(Fixture("out_s16be.raw"));
    ASSERT_GE(nodes[0].bytes.size(), 4096u);
    EXPECT_TRUE(std::equal(nodes[0].bytes.begin(), nodes[0].bytes.end(), want.begin()));
    // Once the writer takes a node the pull queues again.
    ASSERT_EQ(SGStartRecord(c), kErrNone);
    StepAndPull(mic, c, 48000, 4096);
    SGAudioTestNode n;
    ASSERT_TRUE(SGAudioChannelTestTakeNode(c, false, &n));
    StepAndPull(mic, c, 48000, 4096);
    UInt32 later = 0;
    ASSERT_EQ(Get(c, kAudo, FourCC("drop"), &later), kErrNone);
    EXPECT_LT(later, 48000u * 2);
}

// The packets of an ADTS stream without their headers.
std::vector<std::vector<UInt8>> AdtsPackets(const std::vector<UInt8>& s) {
    std::vector<std::vector<UInt8>> out;
    for (size_t at = 0; at + 7 <= s.size();) {
        const size_t length = (static_cast<size_t>(s[at + 3] & 3) << 11) | (s[at + 4] << 3) | (s[at + 5] >> 5);
        const size_t header = (s[at + 1] & 1) ? 7 : 9;
        if (length < header || at + length > s.size()) break;
        out.emplace_back(s.begin() + at + header, s.begin() + at + length);
        at += length;
    }
    return out;
}

TEST_F(AudioChain, AACPacketsEqualFfmpegsOwnEncoder) {
    // The host's AAC encoder is the same library as ffmpeg's, opened bit-exact at 128 kb/s: every packet
    // the queue holds equals ffmpeg's packet of the same place (both put 1024 frames of priming first).
    VYAudioInputRef input;
    ASSERT_EQ(VYOpenRawFileInput(Fixture("in_f32le_2ch.raw"), "f32le", 2, &input), kErrNone);
    SonorelDeviceID mic = AddMic("mic", 2, 48000, input);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    const AudioStreamBasicDescription aac{48000, kSonorelFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), aac), kErrNone);
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    SGAudioTestQueueShape shape{};
    ASSERT_EQ(SGAudioChannelTestQueueShape(c, &shape), kErrNone);
    EXPECT_TRUE(shape.describesPackets);
    ASSERT_EQ(SGStartRecord(c), kErrNone);
    StepAndPull(mic, c, 12000 + 4096);  // the input and silence after it, to push its last packets out
    std::vector<std::vector<UInt8>> got;
    for (const SGAudioTestNode& n : TakeAll(c)) {
        ASSERT_EQ(n.descriptions.size(), n.packets);
        for (const SonorelStreamPacketDescription& d : n.descriptions) {
            ASSERT_LE(d.mStartOffset + d.mDataByteSize, n.bytes.size());
            got.emplace_back(n.bytes.begin() + d.mStartOffset, n.bytes.begin() + d.mStartOffset + d.mDataByteSize);
        }
    }
    const std::vector<std::vector<UInt8>> want = AdtsPackets(ReadFile(Fixture("out_aac128.adts")));
    ASSERT_GE(want.size(), 12u);
    // ffmpeg's last packets carry the end of its stream, which the queue reaches only when drained.
    const size_t compared = want.size() - 2;
    ASSERT_GE(got.size(), compared);
    for (size_t i = 0; i < compared; ++i) EXPECT_TRUE(got[i] == want[i]) << "packet " << i;
}

std::vector<UInt8> FiveOneLayout() {
    std::vector<UInt8> bytes(SonorelChannelLayoutSize(6));
    auto* l = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    l->mNumberChannelDescriptions = 6;
    for (UInt32 i = 0; i < 6; ++i) l->mChannelDescriptions[i].mChannelLabel = i + 1;  // L R C LFE Ls Rs
    return bytes;
}

TEST_F(AudioChain, DefaultMatrixOfFiveOneIntoStereoIsTheMixMap) {
    VYAudioInputRef input;
    ASSERT_EQ(VYOpenRawFileInput(Fixture("in_f32le_6ch.raw"), "f32le", 6, &input), kErrNone);
    SonorelDeviceID mic = AddMic("mic", 6, 48000, input);
    const std::vector<UInt8> fiveOne = FiveOneLayout();
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(VYSetComponentProperty(c, kAudr, FourCC("clay"), static_cast<ByteCount>(fiveOne.size()), fiveOne.data()),
              kErrNone);
    const AudioStreamBasicDescription out = PCMFormat(48000, 2, 32, kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsPacked);
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), out), kErrNone);
    // A stored matrix of the wrong size is passed over and the default stored in its place.
    const Float32 wrong[3] = {0.1f, 0.2f, 0.3f};
    ASSERT_EQ(VYSetComponentProperty(c, kAudo, FourCC("mixc"), sizeof wrong, wrong), kErrNone);
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    Float32 matrix[12] = {};
    ByteCount used = 0;
    ASSERT_EQ(VYGetComponentProperty(c, kAudo, FourCC("mixc"), sizeof matrix, matrix, &used), kErrNone);
    ASSERT_EQ(used, sizeof matrix);
    // The format services' map of the two layouts.
    std::vector<UInt8> stereo(SonorelChannelLayoutSize(0));
    reinterpret_cast<AudioChannelLayout*>(stereo.data())->mChannelLayoutTag = 0x00650002;
    const AudioMixMapLayouts pair{reinterpret_cast<const AudioChannelLayout*>(fiveOne.data()),
                                  reinterpret_cast<const AudioChannelLayout*>(stereo.data())};
    Float32 map[12] = {};
    UInt32 size = sizeof map;
    ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof pair, &pair, &size, map), kErrNone);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(matrix[i], map[i]) << "coefficient " << i;
    // The mix itself against ffmpeg's own downmix of the same samples.
    ASSERT_EQ(SGStartRecord(c), kErrNone);
    const std::vector<UInt8> want = ReadFile(Fixture("downmix_f32le_2ch.raw"));
    StepAndPull(mic, c, static_cast<UInt32>(want.size() / 8));
    std::vector<UInt8> got;
    for (const SGAudioTestNode& n : TakeAll(c)) got.insert(got.end(), n.bytes.begin(), n.bytes.end());
    ASSERT_EQ(got.size(), want.size());
    double worst = 0;
    for (size_t i = 0; i < got.size(); i += 4) {
        float a, b;
        std::memcpy(&a, &got[i], 4);
        std::memcpy(&b, &want[i], 4);
        worst = std::max(worst, std::fabs(static_cast<double>(a) - b));
    }
    EXPECT_LE(worst, 1e-4);
}

}  // namespace
