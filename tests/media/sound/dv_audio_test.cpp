// DV audio: frames made by ffmpeg (625/50 at 48, 44.1 and 32 kHz; 525/60 at 48 kHz, the one
// rate its writer takes there) extract bit for bit
// as ffmpeg's own reading of them; synthetic frames stamped by the AAUX writer show the
// counts, held samples, 12-bit codes, mix-downs, truncation, silence of the last count,
// the time-code frame number and the locked 525/60 counts.
#include "media/sound/dv_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// DVInput falls back to this code; DemultiplexerRefusals also passes vdva, which Create accepts
// just as well.
constexpr OSType kDVAudioFormat = FourCC("dvca");

// Fills in just the three fields the tests vary; the rest of the description stays zero.
AudioStreamBasicDescription DVInput(double rate, UInt32 channels, OSType format = kDVAudioFormat) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = rate;
    d.mFormatID = format;
    d.mChannelsPerFrame = channels;
    return d;
}

// Owns one demultiplexer for one rate and output channel count. The demultiplexer remembers the
// last good sample of each channel and the last frame count, so a test about history has to feed
// its frames through the same Demux, and a test about a single frame takes a new one.
struct Demux {
    AudioDemultiplex d = nullptr;
    UInt32 maxBytes = 0;
    AudioStreamBasicDescription out{};
    Demux(double rate, UInt32 channels) {
        const AudioStreamBasicDescription in = DVInput(rate, channels);
        // EXPECT and not ASSERT, because the fatal googletest macros return from the function and
        // can't be used in a constructor. After a failed Create, d is null.
        EXPECT_EQ(AudioDemultiplexCreate(&in, &out, &maxBytes, &d), kErrNone);
    }
    // A null d is harmless here: Dispose answers it with kErrStateForbids, as
    // DemultiplexerRefusals checks, and the result is dropped.
    ~Demux() { AudioDemultiplexDispose(d); }
    // Big-endian samples of one frame; status in `err`.
    std::vector<SInt16> Extract(const UInt8* frame, UInt32 length, VYStatus* err = nullptr,
                                UInt32* count = nullptr) {
        std::vector<UInt8> bytes(maxBytes);
        // The byte size goes in as the room available and comes back as the bytes written, so the
        // loop below must read it from b and not use maxBytes.
        SonorelBuffer b{out.mChannelsPerFrame, maxBytes, bytes.data()};
        UInt32 n = 0;
        const VYStatus e = AudioDemultiplexExtractAudio(d, frame, length, &b, &n);
        if (err != nullptr) *err = e;
        if (count != nullptr) *count = n;
        std::vector<SInt16> s;
        // A failed call gives an empty vector, so callers that check the size notice the failure
        // even without passing err.
        if (e != kErrNone) return s;
        // Two bytes for each sample: 1920 sample frames in stereo must report 7680 bytes.
        EXPECT_EQ(b.mDataByteSize, n * out.mChannelsPerFrame * 2);
        for (UInt32 i = 0; i < b.mDataByteSize / 2; ++i)
            s.push_back(LoadBES16(&bytes[2 * i]));
        return s;
    }
};

TEST(DVAudio, FramesMadeByFfmpegExtractAsFfmpegReadsThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    struct Case {
        const char* system;
        int rate;
        UInt32 frameBytes;
    };
    // A 625/50 frame is 12 DIF sequences of 12000 bytes, 144000 in all; a 525/60 frame has 10,
    // hence 120000.
    for (const Case c : {Case{"pal", 48000, 144000}, Case{"pal", 32000, 144000}, Case{"ntsc", 48000, 120000},
                         Case{"pal", 44100, 144000}}) {
        SCOPED_TRACE(testing::Message() << c.system << " " << c.rate);
        const bool pal = std::string(c.system) == "pal";
        const std::string dv = dir.Join(std::string(c.system) + std::to_string(c.rate) + ".dv");
        const std::string r = std::to_string(c.rate);
        // Left and right are noise of different seed and amplitude, so swapped channels or a
        // misplaced sample can't go unnoticed; the fixed seeds make each run produce the same
        // sound. 0.24 seconds gives about six frames at 25 per second and seven at 29.97.
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=" +
                                 std::string(pal ? "720x576:rate=25" : "720x480:rate=30000/1001") +
                                 " -f lavfi -i anoisesrc=sample_rate=" + r +
                                 ":amplitude=0.6:seed=3 -f lavfi -i anoisesrc=sample_rate=" + r +
                                 ":amplitude=0.3:seed=9 -filter_complex '[1][2]amerge=inputs=2[a]' -map 0:v "
                                 "-map '[a]' -t 0.24"
                                 " -c:v dvvideo -pix_fmt " +
                                 std::string(pal ? "yuv420p" : "yuv411p") + " -c:a pcm_s16le -f dv " +
                                 ShellQuoted(dv) + " 2>&1";
        ToolRun made = RunCommand(make);
        ASSERT_EQ(made.status, 0) << made.out;
        // Unlike the command above, this one doesn't redirect stderr into stdout, because its
        // output is the raw sample bytes that are compared below.
        const ToolRun ref = RunCommand("ffmpeg -v error -i " + ShellQuoted(dv) + " -map 0:a -f s16be -");
        ASSERT_EQ(ref.status, 0);
        const std::string file = ReadFileBytes(dv);
        // A raw DV file has no header of its own, so it must divide evenly into frames, and frame
        // k starts at k times the frame size.
        ASSERT_EQ(file.size() % c.frameBytes, 0u);
        ASSERT_GE(file.size() / c.frameBytes, 5u);
        Demux demux(c.rate, 2);
        std::string ours;
        for (size_t at = 0; at < file.size(); at += c.frameBytes) {
            auto* frame = reinterpret_cast<const UInt8*>(file.data() + at);
            UInt32 n = 0;
            // The count is asked for on its own before extraction, and both calls must agree on
            // each frame. This matters most where the count changes from frame to frame, as at
            // 44.1 kHz in 625/50, where 1764 is only the average.
            ASSERT_EQ(AudioDemultiplexGetNumFrames(demux.d, frame, c.frameBytes, &n), kErrNone);
            UInt32 count = 0;
            const std::vector<SInt16> s = demux.Extract(frame, c.frameBytes, nullptr, &count);
            EXPECT_EQ(count, n);
            for (SInt16 v : s) {
                char b[2];
                StoreBES16(b, v);
                ours.append(b, 2);
            }
        }
        ASSERT_EQ(ours.size(), ref.out.size());
        // EXPECT_TRUE on the comparison keeps a failure from printing both files' raw samples.
        EXPECT_TRUE(ours == ref.out);
    }
}

// Offset of sample n of the first half of the first DIF channel.
UInt32 SampleOffset(UInt32 n, bool ntsc, UInt32 width) {
    // Sequences in one half of the frame. Each half carries its own channel, or in 12-bit frames
    // its own pair of channels, and callers add the half's size to reach the second one.
    const UInt32 s = ntsc ? 5 : 6;
    // Neighbouring samples are spread over different sequences, so that damage in one spot doesn't
    // wipe out a run of sound. In 625/50, samples 0, 1 and 2 land in sequences 0, 2 and 4.
    const UInt32 seq = (n / 3 + 2 * (n % 3)) % s;
    // Picks one of the nine audio blocks in the sequence. With 6 sequences there are 54 blocks in
    // a half, so the pattern starts again after 54 samples, one place further into each block.
    const UInt32 section = 3 * (n % 3) + (n % (9 * s)) / (3 * s);
    // Six blocks of 80 bytes come before the first audio block, and an audio block follows every
    // 15 video blocks; the 8 skips the 3-byte block ID and the 5-byte AAUX pack. In 625/50 with
    // width 2, sample 0 is at 488, sample 54 at 490, and sample 1 at 24000 + 80 * 54 + 8 = 28328.
    return 12000 * seq + 80 * (6 + 16 * section) + 8 + width * (n / (9 * s));
}

// A blank frame of the system and kind with the audio packs stamped by the writer.
std::vector<UInt8> MakeFrame(bool ntsc, int kind, DVSampleRate rate, UInt32 quantization, UInt32 count) {
    const UInt32 one = ntsc ? 120000 : 144000;
    // Kinds 0 and 1 have one DIF channel, kind 2 has two and kind 3 has four, laid end to end.
    // Zero bytes also read as good samples of value 0, so tests need to write just the samples
    // they care about.
    std::vector<UInt8> f(one * (kind == 2 ? 2 : kind == 3 ? 4 : 1), 0);
    // The top bit of this header byte tells the system: set for 625/50, clear for 525/60. It must
    // be in place before the minder examines the frame.
    f[3] = ntsc ? 0x00 : 0x80;
    if (kind >= 1) {
        for (int i = 4; i < 8; ++i)
            f[i] = 0x01;        // APT 1
        // 448 is block 5 at 400, plus 3 ID bytes, plus nine packs of 5 bytes.
        UInt8* vaux = &f[448];  // sequence 0: tenth pack of the third VAUX block
        vaux[0] = 0x60;
        vaux[3] = static_cast<UInt8>((ntsc ? 0 : 0x20) | (kind == 3 ? 20 : kind == 2 ? 4 : 0));
    }
    DVFrameMinder m(f.data(), static_cast<UInt32>(f.size()));
    EXPECT_EQ(m.Kind(), kind);
    // The channel argument is 2 for every frame made here, yet GetAudioParameters reports 4
    // channels for 12-bit frames and 8 for kind 3: the total follows from quantization and kind.
    m.SetupAudioParameters(rate, quantization, 2, count);
    return f;
}

// Writes one 16-bit sample into the raw frame. The DIF channel picks the 120000 or 144000 byte
// part and the half picks the channel within it, so channel 2 * dif + secondHalf of the frame gets
// the value.
void Put16(std::vector<UInt8>& f, bool ntsc, UInt32 dif, bool secondHalf, UInt32 n, SInt16 v) {
    const UInt32 one = ntsc ? 120000 : 144000, h = ntsc ? 60000 : 72000;
    StoreBES16(&f[dif * one + SampleOffset(n, ntsc, 2) + (secondHalf ? h : 0)], v);
}

TEST(DVAudio, CountsFollowTheAudioSizeOfEachSystem) {
    struct Case {
        bool ntsc;
        DVSampleRate rate;
        UInt32 count;
        double hz;
    };
    // In 625/50 the counts are the rate divided by 25, 1920 and 1280. In 525/60 a frame doesn't
    // last a whole number of samples, so 1600 and 1068 are just two of the counts that occur.
    for (const Case c :
         {Case{false, kDVSampleRate48k, 1920, 48000}, Case{true, kDVSampleRate48k, 1600, 48000},
          Case{false, kDVSampleRate32k, 1280, 32000}, Case{true, kDVSampleRate32k, 1068, 32000}}) {
        SCOPED_TRACE(c.count);
        std::vector<UInt8> f = MakeFrame(c.ntsc, 0, c.rate, 16, c.count);
        DVFrameMinder m(f.data(), static_cast<UInt32>(f.size()));
        DVSampleRate rate;
        UInt32 q = 0, ch = 0, n = 0;
        ASSERT_TRUE(m.GetAudioParameters(&rate, &q, &ch, &n));
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(q, 16u);
        EXPECT_EQ(ch, 2u);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(m.Is525(), c.ntsc);
        Demux d(c.hz, 2);
        UInt32 got = 0;
        EXPECT_EQ(AudioDemultiplexGetNumFrames(d.d, f.data(), static_cast<UInt32>(f.size()), &got), kErrNone);
        EXPECT_EQ(got, c.count);
        // Channels can be folded down but not made up: asking for four outputs from a two-channel
        // frame is an error, not silence.
        Demux four(c.hz, 4);
        EXPECT_EQ(AudioDemultiplexGetNumFrames(four.d, f.data(), static_cast<UInt32>(f.size()), &got),
                  kErrFormatUnsupported);
    }
}

// AF_SIZE 63 asks for more sample frames than a frame has places for: the rest is
// silence, never what the buffer held before.
TEST(DVAudio, CountsPastTheFramesSamplePlacesEndInSilence) {
    struct Case {
        bool ntsc;
        UInt32 quantization, count, places, outputs;
        double hz;
    };
    // Places are the 72 sample bytes of a block times the blocks in a half: 36 * 54 = 1944 in
    // 625/50, 36 * 45 = 1620 in 525/60, and 24 * 54 = 1296 for 12-bit samples, which take 3 bytes
    // a pair.
    for (const Case c : {Case{false, 16, 1959, 1944, 2, 48000}, Case{true, 16, 1643, 1620, 2, 48000},
                         Case{false, 12, 1327, 1296, 4, 32000}}) {
        SCOPED_TRACE(c.count);
        std::vector<UInt8> f = MakeFrame(c.ntsc, 0, c.hz == 48000 ? kDVSampleRate48k : kDVSampleRate32k,
                                         c.quantization, c.count);
        DVFrameMinder m(f.data(), static_cast<UInt32>(f.size()));
        UInt32 n = 0;
        ASSERT_TRUE(m.GetAudioParameters(nullptr, nullptr, nullptr, &n));
        EXPECT_EQ(n, c.count);
        // The fill of 0x55 makes any byte the extraction leaves untouched show up as non-zero.
        std::vector<UInt8> out(size_t{c.count} * c.outputs * 2, 0x55);
        m.ExtractAudio(out.data(), c.quantization, c.outputs, c.count);
        // Checks just the tail. In the first case it starts at byte 1944 * 4 = 7776 of 7836, so
        // the last 60 bytes must be zero.
        for (size_t i = size_t{c.places} * c.outputs * 2; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << i;
    }
}

TEST(DVAudio, ErrorSamplesRepeatTheLastGoodOneAcrossFrames) {
    std::vector<UInt8> f = MakeFrame(false, 0, kDVSampleRate48k, 16, 1920);
    Put16(f, false, 0, false, 0, static_cast<SInt16>(0x8000));  // first after creation: 0
    Put16(f, false, 0, true, 0, 100);
    Put16(f, false, 0, false, 1, 7);
    Put16(f, false, 0, true, 1, static_cast<SInt16>(0x8000));  // repeats 100
    // Sample 1919 is the last in playing order though not in byte order. These two values are
    // therefore the ones held when the next frame begins; the zeros before them count as good
    // samples and would replace any earlier value.
    Put16(f, false, 0, false, 1919, 55);
    Put16(f, false, 0, true, 1919, -55);
    // One Demux reads both frames, as the held samples live in it and not in the frame.
    Demux d(48000, 2);
    const std::vector<SInt16> a = d.Extract(f.data(), static_cast<UInt32>(f.size()));
    ASSERT_EQ(a.size(), 3840u);
    EXPECT_EQ((std::vector<SInt16>(a.begin(), a.begin() + 4)), (std::vector<SInt16>{0, 100, 7, 100}));
    // The next frame opens with error codes: the last good samples of the first carry over.
    std::vector<UInt8> g = MakeFrame(false, 0, kDVSampleRate48k, 16, 1920);
    Put16(g, false, 0, false, 0, static_cast<SInt16>(0x8000));
    Put16(g, false, 0, true, 0, static_cast<SInt16>(0x8000));
    const std::vector<SInt16> b = d.Extract(g.data(), static_cast<UInt32>(g.size()));
    EXPECT_EQ(b[0], 55);
    EXPECT_EQ(b[1], -55);
}

TEST(DVAudio, MixDownsSaturate) {
    // 100 Mb/s, 8 channels to stereo: each output is the clamped sum of four DIF channels.
    std::vector<UInt8> f = MakeFrame(false, 3, kDVSampleRate48k, 16, 1920);
    // Chosen so that clamping after each addition would show. The left sum is 39903 and must give
    // 32767; clamped step by step it would end at 32767 - 100 + 3 = 32670. The right sum is -40000
    // and must give -32768, not -32767.
    const SInt16 left[4] = {20000, 20000, -100, 3}, right[4] = {-20000, -20000, -1, 1};
    for (UInt32 dif = 0; dif < 4; ++dif) {
        Put16(f, false, dif, false, 0, left[dif]);
        Put16(f, false, dif, true, 0, right[dif]);
        Put16(f, false, dif, false, 1, static_cast<SInt16>(dif + 1));
    }
    DVFrameMinder m(f.data(), static_cast<UInt32>(f.size()));
    UInt32 ch = 0;
    ASSERT_TRUE(m.GetAudioParameters(nullptr, nullptr, &ch, nullptr));
    EXPECT_EQ(ch, 8u);
    struct Case {
        UInt32 outputs;
        std::vector<SInt16> first2;  // output sample frames 0 and 1
    };
    // Four outputs pair DIF channel 0 with 2 and 1 with 3, so the first output is 20000 - 100 =
    // 19900. Eight outputs pass the channels through in DIF order without any sum.
    for (const Case& c : {Case{2, {32767, -32768, 1 + 2 + 3 + 4, 0}},
                          Case{4, {20000 - 100, -20000 - 1, 20000 + 3, -20000 + 1, 1 + 3, 0, 2 + 4, 0}},
                          Case{8, {20000, -20000, 20000, -20000, -100, -1, 3, 1, 1, 0, 2, 0, 3, 0, 4, 0}}}) {
        SCOPED_TRACE(c.outputs);
        Demux d(48000, c.outputs);
        const std::vector<SInt16> s = d.Extract(f.data(), static_cast<UInt32>(f.size()));
        ASSERT_EQ(s.size(), 1920u * c.outputs);
        EXPECT_EQ((std::vector<SInt16>(s.begin(), s.begin() + 2 * c.outputs)), c.first2);
    }
}

TEST(DVAudio, TwelveBitFramesHoldCodeEightHundredAndMixTheirHalves) {
    std::vector<UInt8> f = MakeFrame(false, 0, kDVSampleRate32k, 12, 1280);
    DVFrameMinder m(f.data(), static_cast<UInt32>(f.size()));
    DVSampleRate rate;
    UInt32 q = 0, ch = 0, n = 0;
    ASSERT_TRUE(m.GetAudioParameters(&rate, &q, &ch, &n));
    EXPECT_EQ(rate, kDVSampleRate32k);
    EXPECT_EQ(q, 12u);
    EXPECT_EQ(ch, 4u);
    EXPECT_EQ(n, 1280u);
    const UInt32 h = 72000;
    // One call fills a 3-byte group with two channels' samples for the same moment: the first half
    // of the frame holds outputs 0 and 1, the second half outputs 2 and 3.
    auto put = [&](UInt32 n, bool second, SInt16 a, SInt16 b) {
        DVFrameMinder::ConvertSamplesTo12BitCombined(a, b, &f[SampleOffset(n, false, 3) + (second ? h : 0)]);
    };
    put(0, false, 1000, -1000);
    put(0, true, 32000, 30000);
    put(1, true, 5, 6);
    UInt8* g1 = &f[SampleOffset(1, false, 3)];  // first code 0x800, second code 0x010
    g1[0] = 0x80, g1[1] = 0x01, g1[2] = 0x00;
    // The expected values go through the converter and back because 12-bit codes can't hold every
    // 16-bit value exactly. The mask keeps the 12 code bits that the frame stores.
    const SInt16 a0 = DVFrameMinder::Code12ToSample(DVFrameMinder::ConvertTo12Bit(1000) & 0xFFF);
    const SInt16 b0 = DVFrameMinder::Code12ToSample(DVFrameMinder::ConvertTo12Bit(-1000) & 0xFFF);
    const SInt16 c0 = DVFrameMinder::Code12ToSample(DVFrameMinder::ConvertTo12Bit(32000) & 0xFFF);
    const SInt16 d0 = DVFrameMinder::Code12ToSample(DVFrameMinder::ConvertTo12Bit(30000) & 0xFFF);
    Demux four(32000, 4);
    std::vector<SInt16> s = four.Extract(f.data(), static_cast<UInt32>(f.size()));
    ASSERT_EQ(s.size(), 1280u * 4);
    EXPECT_EQ((std::vector<SInt16>(s.begin(), s.begin() + 8)),
              (std::vector<SInt16>{a0, b0, c0, d0, a0, 16, 5, 6}));  // 0x800 keeps held sample 0
    // A new demultiplexer, so that nothing is held from the four-channel pass.
    Demux two(32000, 2);
    s = two.Extract(f.data(), static_cast<UInt32>(f.size()));
    ASSERT_EQ(s.size(), 1280u * 2);
    // Stereo adds the two halves: 1000 + 32000 passes the 16-bit range and is clamped to 32767,
    // while -1000 + 30000 needs no clamp.
    EXPECT_EQ(s[0], std::min(32767, a0 + c0));
    EXPECT_EQ(s[1], b0 + d0);
    // The mix uses the held value in place of code 0x800, so the error code itself never enters
    // the sum.
    EXPECT_EQ(s[2], std::min(32767, a0 + 5));
}

TEST(DVAudio, TwelveBitCodes) {
    struct Case {
        UInt32 code;
        SInt16 sample;
    };
    // Codes up to 0x1FF stand for themselves and larger ones cover the range in growing steps;
    // negative values mirror this, shifted by one: 0x200 is 512 and 0xDFF is -513. Code12ToSample
    // gives 0x800 a plain value too, so treating it as an error is left to the extraction.
    for (const Case c : {Case{0x000, 0}, Case{0x1FF, 511}, Case{0x200, 512}, Case{0x7FF, 32704},
                         Case{0xFFF, -1}, Case{0x800, -32705}, Case{0xE00, -512}, Case{0xDFF, -513}}) {
        EXPECT_EQ(DVFrameMinder::Code12ToSample(c.code), c.sample) << c.code;
    }
    // Every 16-bit value converts to a code whose sample lies within two steps of it, the
    // codes rise with the values, and the converter never writes 0x800.
    SInt32 previous = -32768;
    // The counter is 32 bits wide because a 16-bit one could never pass 32767 and end the loop.
    for (SInt32 x = -32768; x <= 32767; ++x) {
        UInt8 g[3];
        DVFrameMinder::ConvertSamplesTo12BitCombined(static_cast<SInt16>(x), static_cast<SInt16>(x), g);
        // Bytes 0 and 1 hold the upper eight bits of the first and second code; byte 2 holds the
        // lower four bits of both, the first code's in its high half.
        const UInt32 code = (UInt32{g[0]} << 4) | (g[2] >> 4);
        ASSERT_NE(code, 0x800u) << x;
        ASSERT_EQ(code, (UInt32{g[1]} << 4) | (g[2] & 0xF)) << x;
        const SInt32 back = DVFrameMinder::Code12ToSample(code);
        // The limit is needed at the very bottom: as 0x800 is reserved, -32768 becomes 0x801,
        // which reads back as -32641, 127 away.
        ASSERT_LT(std::abs(back - x), 128) << x;
        ASSERT_GE(back, previous) << x;
        previous = back;
    }
    UInt8 g[3];
    DVFrameMinder::ConvertSamplesTo12BitCombined(-32768, 0, g);
    EXPECT_EQ((UInt32{g[0]} << 4) | (g[2] >> 4), 0x801u);
}

// 12-bit frames: an ffmpeg-made 625/50 32 kHz file whose audio is rewritten as 12-bit
// codes by the AAUX writer and the 12-bit converter (four channels: one pair in each half
// of the frame) reads the same in ffmpeg (two stereo streams) and here.
TEST(DVAudio, TwelveBitFramesWrittenHereReadAsFfmpegReadsThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string source = dir.Join("pal32.dv"), twelve = dir.Join("pal32_12bit.dv");
    // Silence is enough, as this file is just a carrier of valid frames whose samples are
    // overwritten below.
    const ToolRun made = RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i anullsrc=r=32000:cl=stereo "
        "-t 0.2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv " +
        ShellQuoted(source) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    std::string file = ReadFileBytes(source);
    ASSERT_EQ(file.size() % 144000, 0u);
    const UInt32 frames = static_cast<UInt32>(file.size() / 144000);
    ASSERT_GE(frames, 4u);
    // Values over the whole range, other on each channel, and the extremes.
    auto value = [](UInt32 t, UInt32 channel) {
        // The product wraps at 32 bits on purpose and its upper half is spread over the 16-bit
        // range. For t = 1 on channel 0 it is 40503, giving 7735, while channel 1 takes the line
        // below and gives 32767.
        const SInt32 v = static_cast<SInt32>((t * (2654435761u + 97 * channel)) >> 16) - 32768;
        if (t % 997 == channel) return static_cast<SInt16>(channel % 2 ? 32767 : -32768);
        return static_cast<SInt16>(v);
    };
    for (UInt32 k = 0; k < frames; ++k) {
        auto* f = reinterpret_cast<UInt8*>(&file[size_t{k} * 144000]);
        DVFrameMinder m(f, 144000);
        // The source frames are marked as 16-bit audio, so the packs must be rewritten too, or
        // both readers would take the new codes for 16-bit samples.
        m.SetupAudioParameters(kDVSampleRate32k, 12, 2, 1280);
        for (UInt32 n = 0; n < 1280; ++n) {
            // Numbers samples through the whole file, so each frame holds different values and
            // frames in the wrong order would be noticed.
            const UInt32 t = k * 1280 + n;
            DVFrameMinder::ConvertSamplesTo12BitCombined(value(t, 0), value(t, 1),
                                                         f + SampleOffset(n, false, 3));
            DVFrameMinder::ConvertSamplesTo12BitCombined(value(t, 2), value(t, 3),
                                                         f + SampleOffset(n, false, 3) + 72000);
        }
    }
    {
        FILE* out = std::fopen(twelve.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
        // Closing flushes the data, which has to reach the file before ffmpeg opens it.
        std::fclose(out);
    }
    const ToolRun pair0 = RunCommand("ffmpeg -v error -i " + ShellQuoted(twelve) + " -map 0:a:0 -f s16be -");
    const ToolRun pair1 = RunCommand("ffmpeg -v error -i " + ShellQuoted(twelve) + " -map 0:a:1 -f s16be -");
    ASSERT_EQ(pair0.status, 0);
    ASSERT_EQ(pair1.status, 0);
    // Four bytes for each stereo sample frame, 1280 of them in each DV frame.
    ASSERT_EQ(pair0.out.size(), size_t{frames} * 1280 * 4);
    ASSERT_EQ(pair1.out.size(), pair0.out.size());
    Demux four(32000, 4);
    size_t differ = 0;
    for (UInt32 k = 0; k < frames; ++k) {
        UInt32 count = 0;
        const std::vector<SInt16> s =
            four.Extract(reinterpret_cast<const UInt8*>(&file[size_t{k} * 144000]), 144000, nullptr, &count);
        ASSERT_EQ(count, 1280u);
        for (UInt32 n = 0; n < 1280; ++n) {
            const size_t at = 4 * (size_t{k} * 1280 + n);
            // The wanted values come from ffmpeg and not from value(), since the 12-bit codes have
            // already rounded those.
            const SInt16 want[4] = {LoadBES16(&pair0.out[at]), LoadBES16(&pair0.out[at + 2]),
                                    LoadBES16(&pair1.out[at]), LoadBES16(&pair1.out[at + 2])};
            for (UInt32 c = 0; c < 4; ++c) {
                // Every mismatch is counted, but just the first five are reported, so a general
                // failure doesn't flood the log.
                if (s[4 * n + c] != want[c] && differ++ < 5)
                    ADD_FAILURE() << "frame " << k << " sample " << n << " channel " << c << ": "
                                  << s[4 * n + c] << " here, " << want[c] << " in ffmpeg";
            }
        }
    }
    EXPECT_EQ(differ, 0u);
}

TEST(DVAudio, TruncatedFramesReadWhatTheyHold) {
    std::vector<UInt8> f = MakeFrame(false, 0, kDVSampleRate48k, 16, 1920);
    for (UInt32 n = 0; n < 1920; ++n) {
        // The values are never zero and differ in sign between channels, so a 0 in the result can
        // only mean silence.
        Put16(f, false, 0, false, n, static_cast<SInt16>(n + 1));
        Put16(f, false, 0, true, n, static_cast<SInt16>(-static_cast<SInt32>(n) - 1));
    }
    struct Case {
        UInt32 length;
    };
    for (const Case c : {Case{144000}, Case{100000}, Case{72000 + 9000}, Case{80000}}) {
        SCOPED_TRACE(c.length);
        Demux d(48000, 2);
        const std::vector<SInt16> s = d.Extract(f.data(), c.length);
        ASSERT_EQ(s.size(), 3840u);
        for (UInt32 n = 0; n < 1920; ++n) {
            // Both channels fall silent as soon as the second half's sample is cut off, even if
            // the first half's is there. At 100000 bytes, sample 0 ends at 72490 and is read;
            // sample 1 ends at 28328 + 72002 = 100330, so both its channels give 0, and not a held
            // value.
            const bool inside = SampleOffset(n, false, 2) + 72000 + 2 <= c.length;
            ASSERT_EQ(s[2 * n], inside ? static_cast<SInt16>(n + 1) : 0) << n;
            ASSERT_EQ(s[2 * n + 1], inside ? static_cast<SInt16>(-static_cast<SInt32>(n) - 1) : 0) << n;
        }
    }
    // Packs beyond the length are not seen: a frame cut before its first AAUX pack has no audio.
    DVFrameMinder m(f.data(), 400);
    EXPECT_FALSE(m.GetAudioParameters(nullptr, nullptr, nullptr, nullptr));
    EXPECT_LE(m.Length(), 400u);
    DVFrameMinder empty(f.data(), 0);
    EXPECT_FALSE(empty.GetAudioParameters(nullptr, nullptr, nullptr, nullptr));
}

TEST(DVAudio, FramesWithoutUsableAudioGiveSilenceOfTheLastCount) {
    Demux d(48000, 2);
    // Room for the largest case, 8 channels of 2 bytes for 1959 sample frames, even though this
    // demultiplexer puts out stereo.
    EXPECT_EQ(d.maxBytes, 16u * 1959);
    EXPECT_EQ(d.out.mFormatID, kSonorelFormatLinearPCM);
    EXPECT_EQ(d.out.mFormatFlags, 14u);
    EXPECT_EQ(d.out.mBytesPerFrame, 4u);
    std::vector<UInt8> blank(144000, 0);
    blank[3] = 0x80;
    // Starts as a non-zero value, so that kErrNone below has to come from the call.
    VYStatus err = 1;
    UInt32 count = 0;
    std::vector<SInt16> s = d.Extract(blank.data(), 144000, &err, &count);
    EXPECT_EQ(err, kErrNone);
    EXPECT_EQ(count, 1959u);  // the 625/50 maximum before any frame had audio
    EXPECT_EQ(s, std::vector<SInt16>(2 * 1959, 0));
    // A 525/60 frame on purpose: the 625/50 frames after it must still give 1602, which shows that
    // the remembered count wins over the system of the frame at hand.
    std::vector<UInt8> good = MakeFrame(true, 0, kDVSampleRate48k, 16, 1602);
    d.Extract(good.data(), static_cast<UInt32>(good.size()), &err, &count);
    EXPECT_EQ(count, 1602u);
    std::vector<UInt8> other = MakeFrame(false, 0, kDVSampleRate32k, 16, 1280);  // another rate
    // A frame of another rate is treated like one without audio, with no error, whereas too few
    // channels in the frame is refused.
    for (const std::vector<UInt8>* f : {&blank, &other}) {
        s = d.Extract(f->data(), static_cast<UInt32>(f->size()), &err, &count);
        EXPECT_EQ(err, kErrNone);
        EXPECT_EQ(count, 1602u);
        EXPECT_EQ(s, std::vector<SInt16>(2 * 1602, 0));
    }
    // A buffer too small for the frame's audio.
    std::vector<UInt8> small(100);
    // 100 bytes against the 1602 * 4 = 6408 that the frame needs.
    SonorelBuffer b{2, 100, small.data()};
    EXPECT_EQ(AudioDemultiplexExtractAudio(d.d, good.data(), static_cast<UInt32>(good.size()), &b, &count),
              kErrParam);
}

TEST(DVAudio, DemultiplexerRefusals) {
    struct Case {
        AudioStreamBasicDescription in;
        VYStatus err;
    };
    const Case cases[] = {
        {DVInput(48000, 2, FourCC("vdva")), kErrNone},     {DVInput(44100, 8), kErrNone},
        {DVInput(48000, 2, FourCC("lpcm")), kErrParam}, {DVInput(22050, 2), kErrFormatUnsupported},
        {DVInput(48000, 3), kErrFormatUnsupported},     {DVInput(48000, 1), kErrFormatUnsupported},
    };
    for (const Case& c : cases) {
        AudioStreamBasicDescription out{};
        // A non-null start value, never dereferenced, shows that a refused Create sets the handle
        // to null itself.
        AudioDemultiplex d = reinterpret_cast<AudioDemultiplex>(1);
        EXPECT_EQ(AudioDemultiplexCreate(&c.in, &out, nullptr, &d), c.err);
        EXPECT_EQ(d == nullptr, c.err != kErrNone);
        if (d != nullptr) {
            EXPECT_EQ(AudioDemultiplexDispose(d), kErrNone);
        }
    }
    UInt32 n = 0;
    SonorelBuffer b{2, 0, nullptr};
    // The frame is null as well, so kErrStateForbids shows that a missing handle is reported ahead
    // of the other arguments.
    EXPECT_EQ(AudioDemultiplexGetNumFrames(nullptr, nullptr, 0, &n), kErrStateForbids);
    EXPECT_EQ(AudioDemultiplexExtractAudio(nullptr, nullptr, 0, &b, &n), kErrStateForbids);
    EXPECT_EQ(AudioDemultiplexDispose(nullptr), kErrStateForbids);
}

TEST(DVAudio, TimeCodeFrameNumbers) {
    struct Case {
        bool ntsc, drop;
        UInt8 frames, seconds, minutes, hours;  // BCD
        UInt32 number;
    };
    // Drop-frame time code skips two numbers each minute except every tenth: 00:01:00 frame 2 is
    // 1802 - 2 = 1800, straight after 1799, and 00:10:00 is 18000 - 18 = 17982. In 625/50 the drop
    // flag has no effect: 01:59:59 frame 24 is 2 * 90000 - 1.
    const Case cases[] = {
        {true, true, 0x02, 0x00, 0x01, 0x00, 1800},  {true, true, 0x29, 0x59, 0x00, 0x00, 1799},
        {true, true, 0x28, 0x59, 0x00, 0x00, 1798},  {true, true, 0x00, 0x00, 0x10, 0x00, 17982},
        {true, false, 0x02, 0x00, 0x01, 0x00, 1802}, {false, true, 0x24, 0x59, 0x59, 0x01, 89999 + 90000},
        {false, false, 0x00, 0x01, 0x00, 0x00, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::vector<UInt8> f = MakeFrame(c.ntsc, 0, kDVSampleRate48k, 16, c.ntsc ? 1600 : 1920);
        // Sequence 1's second subcode block: its first sync block holds another pack, the
        // second the time code.
        UInt8* payload = &f[12000 + 160 + 3];
        std::memset(&f[80], 0xFF, 160);  // sequence 0: no packs
        payload[3] = 0x62;
        // A sync block is 3 ID bytes and a 5-byte pack, so the second one's pack begins at 8 + 3 =
        // 11.
        UInt8* tc = payload + 11;
        tc[0] = 0x13;
        tc[1] = static_cast<UInt8>(c.frames | (c.drop ? 0x40 : 0));
        tc[2] = c.seconds, tc[3] = c.minutes, tc[4] = c.hours;
        DVFrameMinder m(f.data(), static_cast<UInt32>(f.size()));
        // The result points into the frame's own bytes, so it is valid only as long as the buffer
        // is.
        EXPECT_EQ(m.FindFirstTimeCodePack(), tc);
        EXPECT_EQ(m.GetFrameNumber(), c.number);
    }
    std::vector<UInt8> none = MakeFrame(false, 0, kDVSampleRate48k, 16, 1920);
    std::memset(&none[0], 0, 1);
    DVFrameMinder m(none.data(), static_cast<UInt32>(none.size()));
    EXPECT_EQ(m.FindFirstTimeCodePack(), nullptr);
    // Without a time code the number is 0, the same as for 00:00:00:00; only FindFirstTimeCodePack
    // tells the two apart.
    EXPECT_EQ(m.GetFrameNumber(), 0u);
}

TEST(DVAudio, LockedCountsCycleAndMaximaPerSystem) {
    struct Case {
        DVSampleRate rate;
        UInt32 cycle, total;
    };
    // Each total is the exact number of samples in that many 525/60 frames: 5 * 48000 * 1001 /
    // 30000 = 8008. The position, kept by the caller, must be back at 0 after one cycle or sound
    // would drift from picture.
    for (const Case c : {Case{kDVSampleRate48k, 5, 8008}, Case{kDVSampleRate44k, 100, 147147},
                         Case{kDVSampleRate32k, 15, 16016}}) {
        SCOPED_TRACE(c.cycle);
        UInt32 position = 0, total = 0;
        for (UInt32 i = 0; i < c.cycle; ++i)
            total += DVFrameMinder::GetNumSampleFrames(c.rate, true, &position);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(position, 0u);
    }
    UInt32 position = 0;
    std::vector<UInt32> got;
    for (int i = 0; i < 6; ++i)
        got.push_back(DVFrameMinder::GetNumSampleFrames(kDVSampleRate48k, true, &position));
    EXPECT_EQ(got, (std::vector<UInt32>{1600, 1602, 1602, 1602, 1602, 1600}));
    // In 625/50 the count is constant, so a position in mid-cycle must come back unchanged.
    position = 3;
    EXPECT_EQ(DVFrameMinder::GetNumSampleFrames(kDVSampleRate48k, false, &position), 1920u);
    EXPECT_EQ(position, 3u);
    // Columns run 32, 44.1 and 48 kHz and are indexed by the numeric value of DVSampleRate, so the
    // enum must keep that order from 0; the rows are 625/50, then 525/60.
    const UInt32 maxima[2][3] = {{1327, 1805, 1959}, {1116, 1515, 1643}};
    for (int ntsc = 0; ntsc < 2; ++ntsc)
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(DVFrameMinder::GetMaxSampleFrames(static_cast<DVSampleRate>(r), ntsc != 0),
                      maxima[ntsc][r]);
}

}  // namespace
