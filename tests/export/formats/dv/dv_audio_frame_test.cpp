// The audio of DV stream frames: frames of ffmpeg-made DV streams (tests/data/export/dv/
// make_dv_streams.sh, made at test time) get our blanked audio blocks, shuffled samples and AAUX
// packs, and ffmpeg reads the stream back: its sample rate, and its samples equal ours (16-bit
// exactly, 32 kHz through the 12-bit code), while every byte outside the audio blocks stays the
// source's. Also: one frame's share of sound from an accumulator (sound ending inside a frame,
// refill failures, leftovers), the frame-size sequences with the 301-frame extra sample, the 12-bit
// code's edges, the packs' bytes per mode and DVCPRO50's second channel.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/formats/dv/dv_audio_frame.h"
#include "host/core/endian.h"
#include "tests/export/formats/dv/dv_streams.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using namespace dvexport;

namespace {


// A test signal with both extremes in it: a ramp that wraps through every 16-bit value.
int16_t SourceSample(uint32_t i, int channel) {
    // Both multipliers are odd, so 65536 consecutive values of i pass through each 16-bit value
    // once per channel, and unsigned wraparound keeps the low 16 bits right for large i. The
    // channels start apart: at i = 0 the first gives 0 and the second 32768, which becomes -32768,
    // so the lowest value already occurs in the first sample frame.
    const uint32_t v = i * (channel == 0 ? 2711u : 40503u) + (channel == 0 ? 0u : 32768u);
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// A refill handing out `chunk` sample frames of the test signal at a time, `total` in all.
RefillProc SignalRefill(uint32_t chunk, uint32_t total, uint32_t* handed) {
    // The position in the signal lives in *handed, outside the closure, so it carries on from call
    // to call and must outlive the returned proc. Once it reaches `total` a call appends nothing
    // and still answers 0, which is how these tests express the end of the sound, as opposed to an
    // error.
    return [chunk, total, handed](SampleAccumulator* acc) -> VYStatus {
        for (uint32_t k = 0; k < chunk && *handed < total; ++k, ++*handed) {
            // One sample frame is four bytes: the first channel, then the second, each big-endian
            // 16-bit.
            uint8_t frame[4];
            StoreBES16(frame, SourceSample(*handed, 0));
            StoreBES16(frame + 2, SourceSample(*handed, 1));
            acc->Append(frame, 4);
        }
        return 0;
    };
}

// Fills every frame of `stream` with our audio as the writer does, the sound coming in chunks of
// an odd size; answers the sample frames placed per frame.
std::vector<uint32_t> FillAudio(std::string* stream, const AudioSettings& settings) {
    const size_t frameSize = FrameSize(settings.ntsc, settings.format);
    // The sequence, the counter and the accumulator are declared outside the frame loop because
    // they carry state from frame to frame: the place in the size cycle, the frame count for the
    // extra sample, and samples fetched but not yet placed. Recreating them per frame would lose
    // the leftover sound and restart the cycle.
    FrameSizeSequence sequence;
    EXPECT_TRUE(FrameSizeSequenceFor(settings.sampleRate, settings.ntsc, settings.locked, &sequence));
    uint32_t counter = 0, handed = 0;
    SampleAccumulator acc;
    // The total is in effect endless, so each frame must come out complete. 777 divides none of
    // the frame sizes used here, so refills end in the middle of frames: a first frame of 1600
    // takes three refills, 2331 sample frames, and leaves 731 for the next.
    const RefillProc refill = SignalRefill(777, UINT32_MAX, &handed);
    std::vector<uint32_t> counts;
    for (size_t at = 0; at + frameSize <= stream->size(); at += frameSize) {
        auto* frame = reinterpret_cast<uint8_t*>(stream->data() + at);
        // Blanking comes first because it overwrites the audio blocks, packs and samples alike;
        // after PlaceFrameAudio it would erase the new sound.
        BlankAudio(frame, settings);
        uint32_t placed = 0;
        bool complete = false;
        EXPECT_EQ(PlaceFrameAudio(frame, settings, &sequence, &counter, &acc, refill, &placed, &complete), 0);
        EXPECT_TRUE(complete);
        counts.push_back(placed);
    }
    return counts;
}

// Answers whether a byte is one the audio code may change. The offset counts from the start of a
// channel, so callers reduce a stream position modulo the channel size first. The three ID bytes
// that open each block count as outside: for the block at 480, bytes 483 to 559 are inside.
bool InAudioBlock(size_t offsetInChannel) {
    const size_t inSequence = offsetInChannel % kDIFSequenceSize;
    for (size_t a = 0; a < kAudioBlocksPerSequence; ++a)
        if (inSequence >= AudioBlockOffset(a) + 3 && inSequence < AudioBlockOffset(a) + kDIFBlockSize) return true;
    return false;
}

// One stream to fill and read back. `ntsc` must match the system of `file`, since frame and
// channel sizes are computed from it and not read from the stream.
struct StreamCase {
    // Becomes part of the gtest name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* name;
    const char* file;
    bool ntsc;
    uint32_t rate;
    bool locked;
};

class DVAudioStreamTest : public testing::TestWithParam<StreamCase> {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
        // A fatal failure in SetUp keeps gtest from running the test body, so the body can rely on
        // the directory.
        ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    }
    // gtest builds a new fixture for each parameter, so the fixed file names ours.dv and ours.pcm
    // do not collide between cases.
    ScopedTempDir temp_;
};

TEST_P(DVAudioStreamTest, FfmpegReadsOurSamplesAndTheVideoIsUntouched) {
    const StreamCase& c = GetParam();
    const std::string source = ReadFileBytes(DVStreamsDir() + "/" + c.file);
    AudioSettings settings{c.ntsc, kFormatDV, c.rate, c.locked};
    // FillAudio steps over whole frames only; a partial frame at the end would stay unfilled
    // without any notice there.
    ASSERT_EQ(source.size() % FrameSize(c.ntsc, kFormatDV), 0u);
    std::string ours = source;
    const std::vector<uint32_t> counts = FillAudio(&ours, settings);
    ASSERT_EQ(counts.size(), 6u);
    // Block IDs are compared too, since InAudioBlock leaves them out; a write that starts a few
    // bytes early fails here.
    for (size_t i = 0; i < ours.size(); ++i)
        if (!InAudioBlock(i % ChannelSize(c.ntsc))) {
            ASSERT_EQ(ours[i], source[i]) << "byte " << i;
        }

    const std::string path = temp_.Join("ours.dv");
    ASSERT_TRUE(WriteFileBytes(path, ours));
    // The stream is probed without conversion, so the rate ffprobe prints comes from what was
    // written into the frames and not from an option on the command line.
    const ToolRun probe = RunCommand("ffprobe -v error -f dv -select_streams a:0 -show_entries "
                                     "stream=codec_name,sample_rate,channels -of default=noprint_wrappers=1 " +
                                     ShellQuoted(path));
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "codec_name=pcm_s16le\nsample_rate=" + std::to_string(c.rate) + "\nchannels=2\n");

    const std::string pcm = temp_.Join("ours.pcm");
    // Big-endian output is requested so that the result can be read with the same LoadBES16 that
    // reads the frames.
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -y -f dv -i " + ShellQuoted(path) +
                         " -map 0:a:0 -f s16be -c:a pcm_s16be " + ShellQuoted(pcm))
                  .status,
              0);
    const std::string decoded = ReadFileBytes(pcm);
    uint32_t total = 0;
    for (uint32_t n : counts) total += n;
    // Four bytes per sample frame. This also checks the sample count stored in each frame: ntsc48
    // places 1600, four times 1602 and 1600 again, 9608 in total, so 38432 bytes are expected.
    ASSERT_EQ(decoded.size(), size_t{total} * 4);
    // The index runs through the whole stream without a restart at frame borders, so a sample lost
    // or repeated between two frames shifts everything after it and fails.
    for (uint32_t i = 0; i < total; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const int16_t got = LoadBES16(decoded.data() + 4 * i + 2 * ch);
            int16_t want = SourceSample(i, ch);
            // At this rate the 12-bit code loses low bits, so the values themselves can differ.
            // Comparing codes allows just that loss: 512 and 513 share code 0x200, while 514 has
            // 0x201 and would count as an error.
            if (c.rate == 32000) {
                // Both map to the same 12-bit code: ffmpeg's expansion lies within the code's step.
                ASSERT_EQ(kAudio16To12Table[static_cast<uint16_t>(got)], kAudio16To12Table[static_cast<uint16_t>(want)])
                    << "sample " << i << " channel " << ch << " got " << got << " source " << want;
            } else {
                // In 16-bit mode the lowest value is stored as -32767. The second channel reaches
                // this at sample 0.
                if (want == -32768) want = -32767;
                ASSERT_EQ(got, want) << "sample " << i << " channel " << ch;
            }
        }
    }
}

// Both locked and unlocked 48 kHz are listed because the lock changes the frame sizes, on 625/50
// from 1916 and 1924 in turn to a constant 1920.
INSTANTIATE_TEST_SUITE_P(Streams, DVAudioStreamTest,
                         testing::Values(StreamCase{"ntsc48", "ntsc.dv", true, 48000, false},
                                         StreamCase{"ntsc48locked", "ntsc.dv", true, 48000, true},
                                         StreamCase{"ntsc44", "ntsc.dv", true, 44100, false},
                                         StreamCase{"ntsc32", "ntsc.dv", true, 32000, false},
                                         StreamCase{"pal48", "pal.dv", false, 48000, false},
                                         StreamCase{"pal48locked", "pal.dv", false, 48000, true},
                                         StreamCase{"pal44", "pal.dv", false, 44100, false},
                                         StreamCase{"pal32", "pal.dv", false, 32000, true}),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(DVFrameSizeSequence, EntriesPerRateSystemAndLock) {
    struct Case {
        uint32_t rate;
        bool ntsc, locked;
        std::vector<uint32_t> entries;
    };
    const std::vector<Case> cases = {
        {32000, true, false, {1067, 1068, 1068, 1070, 1068, 1068, 1067, 1068, 1067, 1068, 1068, 1066, 1067, 1068, 1068}},
        {32000, true, true, {1066, 1068, 1068, 1068, 1068, 1068, 1068, 1066, 1068, 1068, 1068, 1068, 1068, 1068, 1068}},
        {32000, false, false, {1276, 1284}},
        {32000, false, true, {1280}},
        {44100, true, false, {1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471}},
        {44100, false, true, {1764}},
        {48000, true, false, {1600, 1602, 1602, 1602, 1602}},
        {48000, true, true, {1600, 1602, 1602, 1602, 1602}},
        {48000, false, false, {1916, 1924}},
        {48000, false, true, {1920}},
    };
    for (const Case& c : cases) {
        FrameSizeSequence seq;
        ASSERT_TRUE(FrameSizeSequenceFor(c.rate, c.ntsc, c.locked, &seq)) << c.rate;
        // Only the first `count` entries belong to the cycle, so the comparison stops there.
        EXPECT_EQ(std::vector<uint32_t>(seq.entries.begin(), seq.entries.begin() + seq.count), c.entries)
            << c.rate << " ntsc " << c.ntsc << " locked " << c.locked;
        // Over a whole cycle the samples average the rate over the frame rate.
        uint64_t sum = 0;
        for (uint32_t i = 0; i < seq.count; ++i) sum += seq.entries[i];
        // The 525/60 frame rate is 30000/1001. At 48 kHz that asks for 48000 * 1001 / 30000 =
        // 1601.6 samples per frame, and the cycle gives (1600 + 4 * 1602) / 5 = 1601.6.
        const double perFrame = c.ntsc ? c.rate * 1001.0 / 30000.0 : c.rate / 25.0;
        EXPECT_NEAR(static_cast<double>(sum) / seq.count, perFrame, 1.0) << c.rate;
    }
    FrameSizeSequence seq;
    // A rate without a sequence is reported by the false result, and MinimumSamples answers 0 for
    // it.
    for (uint32_t rate : {0u, 22050u, 11025u, 96000u}) {
        EXPECT_FALSE(FrameSizeSequenceFor(rate, true, false, &seq)) << rate;
        EXPECT_EQ(MinimumSamples(rate, false), 0u);
    }
}

// The 15 entries hold eight of 1471 and seven of 1472, 22072 in total or about 1471.467 per frame,
// while the rate asks for 1471.47. The cycle thus falls short by about one sample in 300 frames,
// which the extra sample roughly makes up.
TEST(DVFrameSizeSequence, The301stFrameAt44100On52560TakesOneMore) {
    const AudioSettings ntsc{true, kFormatDV, 44100, false};
    FrameSizeSequence seq;
    ASSERT_TRUE(FrameSizeSequenceFor(44100, true, false, &seq));
    // The caller owns the frame counter and passes the same one for each frame of a stream; it
    // must start at 0 for the extra sample to land on frame 301.
    uint32_t counter = 0;
    std::vector<uint32_t> counts;
    // 1204 is four times 301, so the last frame is again one with an extra sample.
    for (int i = 0; i < 1204; ++i) counts.push_back(NextFrameSamples(ntsc, &seq, &counter));
    EXPECT_EQ(counts[0], 1471u);  // the first frame takes the first entry
    EXPECT_EQ(counts[14], 1471u);
    EXPECT_EQ(counts[15], 1471u);  // two of 1471 meet where the cycle starts again
    for (int i = 0; i < 1204; ++i) {
        // The extra sample is added on top of the entry and does not shift the cycle. Frame 301
        // has i = 300, which is entry 0, so it gets 1471 + 1 = 1472, and frame 302 goes on with
        // entry 1.
        const uint32_t entry = (i % 15) % 2 == 0 ? 1471u : 1472u;
        const bool extra = (i + 1) % 301 == 0;  // frames 301, 602, 903, 1204
        EXPECT_EQ(counts[static_cast<size_t>(i)], entry + (extra ? 1 : 0)) << "frame " << i + 1;
    }
    // 625/50 never adds a sample.
    const AudioSettings pal{false, kFormatDV, 44100, false};
    ASSERT_TRUE(FrameSizeSequenceFor(44100, false, false, &seq));
    // The 700 frames from a fresh counter pass both 301 and 602, where 525/60 would add a sample.
    counter = 0;
    for (int i = 0; i < 700; ++i) ASSERT_EQ(NextFrameSamples(pal, &seq, &counter), 1764u);
}

// Codes are 12-bit two's complement, so -1 is 0xFFF. Below 512 each input has its own code; above,
// the steps widen, until the 16384 inputs from 16384 up share the 256 codes from 0x700 to 0x7FF.
// The table is indexed by the sample's bits as unsigned, hence the casts; a negative sample used
// directly would index out of range.
TEST(DVAudio16To12, CodesAtTheSegmentEdges) {
    struct Case {
        int16_t in;
        uint16_t code;
    };
    const Case cases[] = {
        {0, 0x000},      {1, 0x001},      {511, 0x1FF},   {512, 0x200},   {513, 0x200},  {514, 0x201},
        {1023, 0x2FF},   {1024, 0x300},   {2048, 0x400},  {4096, 0x500},  {8192, 0x600}, {16384, 0x700},
        {32767, 0x7FF},  {-1, 0xFFF},     {-512, 0xE00},  {-513, 0xDFF},  {-514, 0xDFF}, {-32767, 0x801},
        {-32768, 0x801},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kAudio16To12Table[static_cast<uint16_t>(c.in)], c.code) << c.in;
    // Monotonic over the whole range, and odd-symmetric about -1/2 but for the clamp at -2047.
    for (int32_t x = -32768; x < 32767; ++x)
        ASSERT_LE(Audio16To12(static_cast<int16_t>(x)), Audio16To12(static_cast<int16_t>(x + 1))) << x;
    // For x = 512 the code is 512, so the input -513 must give -513, which is 0xDFF. For x = 32767
    // the code is 2047, and the mirror would be -2048, but -2047 (0x801) is expected.
    for (int32_t x = 0; x <= 32767; ++x) {
        const int16_t f = Audio16To12(static_cast<int16_t>(x));
        ASSERT_EQ(Audio16To12(static_cast<int16_t>(-x - 1)), f < 2047 ? -f - 1 : -2047) << x;
    }
}

TEST(DVAudioShuffle, PositionsAreDistinctAndInsideTheAudioBlocks) {
    struct Case {
        const uint32_t* table;
        size_t count;
        bool ntsc;
        // Bytes taken at each position: 2 for one 16-bit sample, 3 for the room of two 12-bit
        // codes.
        uint32_t width;
    };
    const Case cases[] = {
        {kShuffleTable16Bit52560.data(), kShuffleTable16Bit52560.size(), true, 2},
        {kShuffleTable16Bit62550.data(), kShuffleTable16Bit62550.size(), false, 2},
        {kShuffleTable12Bit52560.data(), kShuffleTable12Bit52560.size(), true, 3},
        {kShuffleTable12Bit62550.data(), kShuffleTable12Bit62550.size(), false, 3},
    };
    for (const Case& c : cases) {
        // Each table fills exactly the samples area (bytes 8-79) of the first half's audio blocks.
        std::vector<uint8_t> used(ChannelSize(c.ntsc) / 2, 0);
        for (size_t n = 0; n < c.count; ++n) {
            const uint32_t at = c.table[n];
            ASSERT_LE(at + c.width, used.size());
            // Audio blocks lie 16 DIF blocks, or 1280 bytes, apart, so the remainder is the offset
            // inside the block: 4328 - 480 = 3848, and 3848 % 1280 = 8. The value means nothing
            // for a position between audio blocks, which is why InAudioBlock is tested along with
            // it.
            const size_t inBlock = (at % kDIFSequenceSize - AudioBlockOffset(0)) % (16 * kDIFBlockSize);
            ASSERT_TRUE(InAudioBlock(at) && inBlock >= 8 && inBlock + c.width <= kDIFBlockSize) << n;
            // The post-increment checks that the byte was free and claims it in one step.
            for (uint32_t b = 0; b < c.width; ++b) ASSERT_EQ(used[at + b]++, 0) << "sample " << n << " overlaps";
        }
        // With no overlaps, an equal byte count means full coverage. For 16-bit 525/60 that is 5 *
        // 9 * 72 = 3240 bytes or 1620 samples, enough for the largest frame of 1602; 625/50 has
        // room for 1944 against 1924.
        EXPECT_EQ(c.count * c.width, SequencesPerChannel(c.ntsc) / 2 * kAudioBlocksPerSequence * 72);
    }
    // The first positions follow the shuffle: n = 0, 1, 2 go to sequences 0, 2, 4, blocks 0, 3, 6.
    EXPECT_EQ(kShuffleTable16Bit52560[0], 480u + 8);
    EXPECT_EQ(kShuffleTable16Bit52560[1], 2 * 12000u + AudioBlockOffset(3) + 8);
    EXPECT_EQ(kShuffleTable16Bit52560[2], 4 * 12000u + AudioBlockOffset(6) + 8);
    // Six sequences of nine blocks make a round of 54 positions on 625/50, so index 45 is still in
    // the first round and gets the first sample slot of its block.
    EXPECT_EQ(kShuffleTable16Bit62550[45], 3 * 12000u + AudioBlockOffset(2) + 8);
    EXPECT_EQ(kShuffleTable16Bit62550[54], 480u + 8 + 2);  // the next sample of block 0
    // Five sequences of nine blocks make a round of 45 on 525/60, so index 45 returns to the first
    // block, one 3-byte slot further on.
    EXPECT_EQ(kShuffleTable12Bit52560[45], 480u + 8 + 3);
}

// The cases ntsc48 and ntsc48locked differ in the lock alone, and their expected bytes differ only
// in bit 0x80 of the source pack's second byte. At 32 kHz the source packs of both halves are
// equal, and the control packs differ instead.
TEST(DVAudioPacks, BytesPerModeAndSequence) {
    struct Case {
        const char* name;
        AudioSettings settings;
        uint32_t samples;
        uint8_t source[2][5];   // even and odd sequence of the first half
        uint8_t sourceSecond[5];  // a sequence of the second half
        uint8_t control[2][5];  // first half, second half
    };
    const Case cases[] = {
        {"ntsc48", {true, kFormatDV, 48000, false}, 1602,
         {{0x50, 0x80 | (0x40 + 22), 0x00, 0xC0, 0xC0}, {0x50, 0x80 | (0x40 + 22), 0x00, 0xC0, 0xC0}},
         {0x50, 0x80 | (0x40 + 22), 0x01, 0xC0, 0xC0},
         {{0x51, 0x03, 0xCF, 0xA0, 0xFF}, {0x51, 0x03, 0xCF, 0xA0, 0xFF}}},
        {"ntsc48locked", {true, kFormatDV, 48000, true}, 1602,
         {{0x50, 0x40 + 22, 0x00, 0xC0, 0xC0}, {0x50, 0x40 + 22, 0x00, 0xC0, 0xC0}},
         {0x50, 0x40 + 22, 0x01, 0xC0, 0xC0},
         {{0x51, 0x03, 0xCF, 0xA0, 0xFF}, {0x51, 0x03, 0xCF, 0xA0, 0xFF}}},
        {"pal44dvcpro", {false, kFormatDVCPRO, 44100, false}, 1764,
         {{0x50, 0x80 | (0x40 + 22), 0x00, 0xE0, 0xC8}, {0x50, 0x80 | (0x40 + 22), 0x00, 0xE0, 0xC8}},
         {0x50, 0x80 | (0x40 + 22), 0x01, 0xE0, 0xC8},
         {{0x51, 0x03, 0xCF, 0xE4, 0xFF}, {0x51, 0x03, 0xCF, 0xE4, 0xFF}}},
        {"ntsc32dvcpro", {true, kFormatDVCPRO, 32000, true}, 1066,
         {{0x50, 0x40 + 13, 0x30, 0xC0, 0xD1}, {0x50, 0x40 + 13, 0x30, 0xC0, 0xD1}},
         {0x50, 0x40 + 13, 0x30, 0xC0, 0xD1},
         {{0x51, 0x03, 0xCF, 0xF8, 0xFF}, {0x51, 0x03, 0xFF, 0xF8, 0xFF}}},
        {"pal48dvcpro50", {false, kFormatDVCPRO50, 48000, true}, 1920,
         {{0x50, 0x40 + 24, 0x00, 0xE2, 0xC0}, {0x50, 0x40 + 24, 0x00, 0xE2, 0xC0}},
         {0x50, 0x40 + 24, 0x01, 0xE2, 0xC0},
         {{0x51, 0x03, 0xCF, 0xE4, 0xFF}, {0x51, 0x03, 0xCF, 0xE4, 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler 0x11 differs from the first byte of both packs, 0x50 and 0x51, so a pack
        // written in the wrong place shows.
        std::vector<uint8_t> frame(FrameSize(c.settings.ntsc, c.settings.format), 0x11);
        WriteAAUXPacks(frame.data(), c.settings, c.samples);
        const size_t sequences = SequencesPerChannel(c.settings.ntsc);
        for (size_t s = 0; s < sequences; ++s) {
            const uint8_t* seq = frame.data() + s * kDIFSequenceSize;
            const bool odd = s & 1, second = s >= sequences / 2;
            const uint8_t* source = second ? c.sourceSecond : c.source[odd];
            // Even sequences carry the source pack in audio block 3 and the control pack in block
            // 4, odd ones in blocks 0 and 1. Each offset is the block start plus the 3 ID bytes:
            // 480 + 3 = 483 and 480 + 3 * 1280 + 3 = 4323.
            EXPECT_EQ(std::memcmp(seq + (odd ? 483 : 4323), source, 5), 0) << "source pack, sequence " << s;
            EXPECT_EQ(std::memcmp(seq + (odd ? 1763 : 5603), c.control[second], 5), 0) << "control pack, sequence " << s;
            // The other two places of a sequence keep what they held.
            EXPECT_EQ(seq[odd ? 4323 : 483], 0x11);
            EXPECT_EQ(seq[odd ? 5603 : 1763], 0x11);
        }
    }
}

TEST(DVAudioBlanking, SecondChannelOfDVCPRO50) {
    const AudioSettings settings{false, kFormatDVCPRO50, 48000, false};
    std::vector<uint8_t> frame(FrameSize(false, kFormatDVCPRO50));
    // The pattern makes copied bytes recognizable: the channels are 144000 bytes apart, and 144000
    // * 7 modulo 256 is 128, so a byte and its counterpart in the other channel differ in value.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<uint8_t> before = frame;
    BlankAudio(frame.data(), settings);
    const size_t channel = ChannelSize(false);
    for (size_t i = 0; i < frame.size(); ++i) {
        const size_t inChannel = i % channel;
        const size_t inSequence = inChannel % kDIFSequenceSize;
        if (!InAudioBlock(inChannel)) {
            // Block IDs of the second channel's audio blocks come from the first channel.
            bool copiedId = false;
            for (size_t a = 0; a < kAudioBlocksPerSequence; ++a)
                copiedId |= i >= channel && inSequence >= AudioBlockOffset(a) && inSequence < AudioBlockOffset(a) + 3;
            // The index i - channel is evaluated only when copiedId is set, which requires i >=
            // channel, so it cannot wrap below zero.
            ASSERT_EQ(frame[i], copiedId ? before[i - channel] : before[i]) << i;
        } else {
            // The pack bytes become 0xFF as well, so until packs are written a blanked frame has
            // 0xFF where a pack would begin.
            ASSERT_EQ(frame[i], 0xFF) << i;
        }
    }
    // With sound: the packs travel to the second channel, its samples are silence.
    PlaceSample(frame.data(), settings, 0, 1234, -1234);
    WriteAAUXPacks(frame.data(), settings, 1916);
    // This must follow WriteAAUXPacks, because the packs reach the second channel only by being
    // copied from the first.
    CopyAudioHeadersToSecondChannel(frame.data(), settings);
    for (size_t s = 0; s < 12; ++s)
        for (size_t a = 0; a < kAudioBlocksPerSequence; ++a) {
            const uint8_t* first = frame.data() + s * kDIFSequenceSize + AudioBlockOffset(a);
            const uint8_t* second = first + channel;
            // Eight bytes are the 3-byte block ID and the 5-byte pack; the 72 sample bytes after
            // them are zeros in the second channel, no longer the 0xFF of the blanking.
            ASSERT_EQ(std::memcmp(first, second, 8), 0);
            for (size_t b = 8; b < kDIFBlockSize; ++b) ASSERT_EQ(second[b], 0) << s << " " << a << " " << b;
        }
    EXPECT_EQ(LoadBES16(frame.data() + kShuffleTable16Bit62550[0]), 1234);
    // The second sound channel sits half a video channel further on: 6 sequences * 12000 = 72000
    // bytes.
    EXPECT_EQ(LoadBES16(frame.data() + kShuffleTable16Bit62550[0] + 72000), -1234);
}

// With chunks of 1000, two refills give 2000 sample frames: the first frame takes 1600 and leaves
// 400, and the second needs 1602. If the third refill adds nothing, those 400 are placed and the
// frame is incomplete with status 0. If it fails, the 400 are still placed and the error is passed
// on, -39 just like -50.
TEST(DVFrameAudio, SoundEndingRefillFailuresAndLeftovers) {
    struct Case {
        const char* name;
        AudioSettings settings;
        uint32_t chunk, total;  // the refill's chunk and the whole sound, in sample frames
        VYStatus refillStatus;  // answered from the third refill on
        std::vector<uint32_t> placed;
        std::vector<bool> complete;
        VYStatus status;  // of the last frame
    };
    const Case cases[] = {
        {"sound for all frames", {true, kFormatDV, 48000, false}, 1000, 100000, 0,
         {1600, 1602, 1602}, {true, true, true}, 0},
        {"sound ends in the second frame", {true, kFormatDV, 48000, false}, 1000, 2000, 0,
         {1600, 400, 0}, {true, false, false}, 0},
        {"sound ends with the first frame", {false, kFormatDV, 48000, true}, 1920, 1920, 0,
         {1920, 0}, {true, false}, 0},
        {"refill fails", {true, kFormatDV, 48000, false}, 1000, 100000, -50, {1600, 400}, {true, false}, -50},
        {"refill at end of data", {true, kFormatDV, 44100, false}, 1000, 100000, -39, {1471, 529}, {true, false},
         -39},
        {"dvp5", {false, kFormatDVCPRO50, 44100, false}, 5000, 100000, 0, {1764, 1764}, {true, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSizeSequence seq;
        ASSERT_TRUE(FrameSizeSequenceFor(c.settings.sampleRate, c.settings.ntsc, c.settings.locked, &seq));
        uint32_t counter = 0, handed = 0, refills = 0, next = 0;
        const RefillProc signal = SignalRefill(c.chunk, c.total, &handed);
        const RefillProc refill = [&](SampleAccumulator* acc) -> VYStatus {
            // The call is counted before the status is looked at, and a case with status 0 goes on
            // to the signal however often it is called.
            return ++refills >= 3 && c.refillStatus ? c.refillStatus : signal(acc);
        };
        SampleAccumulator acc;
        // One buffer serves every frame of a case, so blanking it each time is what removes the
        // previous frame's packs; without that the 0xFF checks below would see old ones.
        std::vector<uint8_t> frame(FrameSize(c.settings.ntsc, c.settings.format));
        for (size_t f = 0; f < c.placed.size(); ++f) {
            BlankAudio(frame.data(), c.settings);
            uint32_t placed = 0;
            // It starts as true so that an incomplete frame passes only if PlaceFrameAudio really
            // writes false.
            bool complete = true;
            const VYStatus err =
                PlaceFrameAudio(frame.data(), c.settings, &seq, &counter, &acc, refill, &placed, &complete);
            EXPECT_EQ(err, f + 1 == c.placed.size() ? c.status : 0) << "frame " << f;
            EXPECT_EQ(placed, c.placed[f]) << "frame " << f;
            EXPECT_EQ(complete, c.complete[f]) << "frame " << f;
            // The samples go on from frame to frame; a frame without all of them has no packs.
            const size_t half = (c.settings.ntsc ? 60000 : 72000);
            // `next` is not reset between frames: when the first frame took 1600, the second
            // starts at source sample 1600. The positions come from the 16-bit tables, so a 32 kHz
            // case cannot be added here without choosing the table and decoding the 12-bit codes.
            for (uint32_t n = 0; n < placed; ++n, ++next) {
                const uint32_t at = c.settings.ntsc ? kShuffleTable16Bit52560[n] : kShuffleTable16Bit62550[n];
                int16_t l = SourceSample(next, 0), r = SourceSample(next, 1);
                if (l == -32768) l = -32767;
                if (r == -32768) r = -32767;
                ASSERT_EQ(LoadBES16(frame.data() + at), l) << "frame " << f << " sample " << n;
                ASSERT_EQ(LoadBES16(frame.data() + at + half), r) << "frame " << f << " sample " << n;
            }
            // 4323 is the place of the source pack in sequence 0, so its first byte tells whether
            // packs were written: 0x50 if so, the blanking's 0xFF if not.
            EXPECT_EQ(frame[4323], complete ? 0x50 : 0xFF) << "frame " << f;
            if (c.settings.format == kFormatDVCPRO50) {
                EXPECT_EQ(frame[ChannelSize(false) + 4323], complete ? 0x50 : 0xFF) << "frame " << f;
            }
            // Only what was not placed stays behind, from its start.
            if (complete) {
                // After a complete frame the read position is back at 0 and the buffer holds whole
                // 4-byte sample frames only. In the dvp5 case the single refill of 5000 leaves
                // 3236 after the first frame, enough for the second without another call.
                EXPECT_EQ(acc.next, 0u);
                EXPECT_EQ(acc.bytes.size() % 4, 0u);
            }
        }
    }
}

}  // namespace
