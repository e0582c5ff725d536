// The DV audio decompressor: frames made by ffmpeg decode as ffmpeg and the DV demultiplexer
// read them; 12-bit frames from the demultiplexer's AAUX writer mix their four channels; the
// edge cases of one frame (no source pack, AF_SIZE, silence, end rules) as a table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/soundcomponents/dv_audio_tables.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/sound/compression_info.h"
#include "media/sound/dv_audio.h"
#include "tests/support/requirements.h"
#include "tests/support/sound_chain.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Runs DV frames through the DV sound decompressor and checks the 16-bit stereo that comes out.
// Frames come from ffmpeg or from MakeFrame, which stamps a blank frame that the tests then fill
// through SampleOffset, the map from a sample's number to its shuffled place. DecodeOne and the
// edge-case test drive the component in the same order: open, optionally set the compression info,
// set the source, pull, read the output, close. The remaining tests check the lookup tables and
// the compression info itself.
constexpr OSType kDV = FourCC("dvca");

// A blank 16- or 12-bit frame of one system with its AAUX packs stamped by the writer.
std::vector<UInt8> MakeFrame(bool ntsc, DVSampleRate rate, UInt32 quantization, UInt32 count) {
    std::vector<UInt8> f(ntsc ? kDVFrameBytes525 : kDVFrameBytes625, 0);
    // The top bit of this header byte tells the systems apart: clear for 525/60, set for 625/50.
    // It is written before DVFrameMinder is built over the frame.
    f[3] = ntsc ? 0x00 : 0x80;
    DVFrameMinder m(f.data(), static_cast<UInt32>(f.size()));
    m.SetupAudioParameters(rate, quantization, 2, count);
    return f;
}

// Byte offset of position n (row n / (9 S)) of the first half.
UInt32 SampleOffset(UInt32 n, bool ntsc, UInt32 width) {
    // Nine audio blocks in each of the 5 or 6 sequences of a half. Consecutive samples go to
    // different blocks, and a block gets its next sample one full row later: with 45 to a row and
    // 2-byte samples, position 47 lies 2 bytes after position 2.
    const UInt32 perRow = ntsc ? 45 : 54;
    const UInt32 base = ntsc ? kAudioBlockOffsets_525_60[n % perRow] : kAudioBlockOffsets_625_50[n % perRow];
    return base + width * (n / perRow);
}

// One GetSourceData over a script of records; the component and source are closed after.
struct OneCall {
    VYStatus err = kErrNone;
    SoundComponentData out{};
    std::vector<SInt16> samples;
    CompressionInfo info{};
};

OneCall DecodeOne(ExtendedSoundComponentData record, OSType subtype = kDV, SInt32 samplesPerPacket = -1) {
    OneCall c;
    ScriptedSource script;
    script.records = {record};
    ComponentInstance codec = nullptr;
    // Non-fatal checks, because fatal ones need a function that returns void.
    EXPECT_EQ(OpenADefaultComponent(FourCC("sdec"), subtype, &codec), kErrNone);
    if (samplesPerPacket >= 0) {
        CompressionInfo info{};
        // Reads the whole record, changes one field and writes it back, so that the other fields
        // keep the component's values.
        EXPECT_EQ(SoundComponentGetInfo(codec, nullptr, FourCC("cmfa"), &info), kErrNone);
        info.samplesPerPacket = static_cast<UInt16>(samplesPerPacket);
        EXPECT_EQ(SoundComponentSetInfo(codec, nullptr, FourCC("cmfa"), &info), kErrNone);
    }
    EXPECT_EQ(SoundComponentSetSource(codec, nullptr, script.Open()), kErrNone);
    SoundComponentData* out = nullptr;
    c.err = static_cast<VYStatus>(SoundComponentGetSourceData(codec, &out));
    if (!c.err && out) {
        // The result and the samples are copied out while the component is still open. After the
        // close the tests use the copied samples and not the buffer pointer inside this record.
        c.out = *out;
        if (out->buffer)
            for (SInt32 i = 0; i < 2 * out->sampleCount; ++i)
                c.samples.push_back(LoadBES16(out->buffer + 2 * i));
    }
    SoundComponentGetInfo(codec, nullptr, FourCC("cmfa"), &c.info);
    CloseComponent(codec);
    return c;
}

TEST(DVAudioDecompressor, FfmpegFramesDecodeAsFfmpegAndTheDemultiplexerReadThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    struct Case {
        bool pal;
        int rate;
        UInt32 nominal;
    };
    // The nominal count is the rate over the frame rate: 48000 / 25 = 1920, 32000 / 25 = 1280,
    // 44100 / 25 = 1764. At 30000/1001 frames a second 48 kHz does not divide evenly (1601.6), so
    // frames differ in length and 1602 is only nominal.
    for (const Case c : {Case{false, 48000, 1602}, Case{true, 48000, 1920}, Case{true, 32000, 1280},
                         Case{true, 44100, 1764}}) {
        SCOPED_TRACE(testing::Message() << (c.pal ? "pal " : "ntsc ") << c.rate);
        const std::string dv = dir.Join("f" + std::to_string(c.rate) + (c.pal ? "p" : "n") + ".dv");
        const std::string r = std::to_string(c.rate);
        // Noise on one channel and a tone on the other, so that swapped channels cannot go
        // unnoticed. The fixed seed gives the same noise on each run, and 0.2 seconds is a handful
        // of frames.
        const ToolRun made = RunCommand(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=" +
            std::string(c.pal ? "720x576:rate=25" : "720x480:rate=30000/1001") +
            " -f lavfi -i anoisesrc=sample_rate=" + r +
            ":amplitude=0.6:seed=5 -f lavfi -i sine=f=440:sample_rate=" + r +
            " -filter_complex '[1][2]amerge=inputs=2[a]' -map 0:v -map '[a]' -t 0.2 -c:v dvvideo -pix_fmt " +
            std::string(c.pal ? "yuv420p" : "yuv411p") + " -c:a pcm_s16le -f dv " + ShellQuoted(dv) +
            " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        // Here the error stream is not merged into the output as it was above, because the output
        // is the raw samples to compare with.
        const ToolRun ref = RunCommand("ffmpeg -v error -i " + ShellQuoted(dv) + " -map 0:a -f s16be -");
        ASSERT_EQ(ref.status, 0);
        const std::vector<UInt8> file = ReadBinaryFile(dv);
        const UInt32 frameBytes = c.pal ? kDVFrameBytes625 : kDVFrameBytes525;
        // A file that is not a whole number of frames would put the frame loop below out of step.
        ASSERT_EQ(file.size() % frameBytes, 0u);
        ChainInput in;
        in.format = kDV;
        in.channels = 2;
        in.sampleRate = static_cast<UInt32>(c.rate);
        in.data = &file;
        in.packetBytes = frameBytes;
        in.packetFrames = static_cast<SInt32>(c.nominal);
        // The format needs no atoms. An output frame is 4 bytes: two channels of 16 bits.
        const ChainResult got = PullThroughDecompressor(kDV, {}, in, 4);
        ASSERT_EQ(got.err, kErrNone);
        EXPECT_TRUE(got.bytes == std::vector<UInt8>(ref.out.begin(), ref.out.end()))
            << got.bytes.size() << " bytes vs " << ref.out.size();
        // Frame by frame as the demultiplexer extracts them.
        AudioStreamBasicDescription asbd{};
        asbd.mSampleRate = c.rate;
        asbd.mFormatID = kDV;
        asbd.mChannelsPerFrame = 2;
        AudioStreamBasicDescription outFormat{};
        UInt32 maxBytes = 0;
        AudioDemultiplex demux = nullptr;
        ASSERT_EQ(AudioDemultiplexCreate(&asbd, &outFormat, &maxBytes, &demux), kErrNone);
        std::vector<UInt8> all, buffer(maxBytes);
        for (size_t at = 0; at < file.size(); at += frameBytes) {
            // Made anew for each frame, because the extraction changes the byte size to what it
            // wrote, and that size says how much to append.
            SonorelBuffer b{2, maxBytes, buffer.data()};
            UInt32 n = 0;
            ASSERT_EQ(AudioDemultiplexExtractAudio(demux, file.data() + at, frameBytes, &b, &n), kErrNone);
            all.insert(all.end(), buffer.begin(), buffer.begin() + b.mDataByteSize);
        }
        AudioDemultiplexDispose(demux);
        EXPECT_TRUE(got.bytes == all);
    }
}

// What a 16-bit sample becomes through the 12-bit code.
SInt32 Through12(SInt16 v) {
    // The mask keeps the 12 code bits of a negative value: -1 is 0xFFFFFFFF as a UInt32 and 0xFFF
    // after the mask, which decodes to -1 again. Larger values lose low bits on the way, so
    // expected results go through here too.
    return DVFrameMinder::Code12ToSample(static_cast<UInt32>(DVFrameMinder::ConvertTo12Bit(v)) & 0xFFF);
}

TEST(DVAudioDecompressor, TwelveBitFramesMixTheirChannelPairsAndHoldErrorCodes) {
    std::vector<UInt8> f = MakeFrame(false, kDVSampleRate32k, 12, 1280);
    // Packs two samples into 3 bytes at position n. The first half of the frame carries CH1 and
    // CH2, the second half CH3 and CH4.
    auto put = [&](UInt32 n, bool second, SInt16 a, SInt16 b) {
        DVFrameMinder::ConvertSamplesTo12BitCombined(
            a, b, &f[SampleOffset(n, false, 3) + (second ? kDVHalfBytes625 : 0)]);
    };
    // The value is 32704. CH1 + CH3 is then 65408 and CH2 + CH4 is -65408, both outside 16 bits,
    // so the mix must clamp to 32767 and -32768 and not wrap.
    const SInt16 big = kAudioU12ToS16Table[2047];  // the largest 12-bit value
    put(0, false, big, -big);                      // CH1, CH2
    put(0, true, big, -big);                       // CH3, CH4: the sums saturate
    put(1, false, 1000, -1000);
    put(1, true, 8, 16);
    // The last position of a 1280-sample frame, to show that decoding reaches the end.
    put(1279, false, 100, 200);
    put(1279, true, 1, 2);
    // Position 2: CH1 and CH4 carry the error code and hold position 1's values.
    UInt8* p = &f[SampleOffset(2, false, 3)];
    DVFrameMinder::ConvertSamplesTo12BitCombined(0, 0, p);
    // A pair keeps the upper 8 bits of its codes in bytes 0 and 1, and the lower 4 bits of both in
    // byte 2, the first sample's in the high half. 0x80 with a cleared high half is therefore
    // 0x800, the error code, for the first sample alone.
    p[0] = 0x80;
    p[2] = static_cast<UInt8>(p[2] & 0x0F);  // CH1 = 0x800
    UInt8* q = &f[SampleOffset(2, false, 3) + kDVHalfBytes625];
    DVFrameMinder::ConvertSamplesTo12BitCombined(5, 0, q);
    // The same for the second sample of the pair: byte 1, and the low half of byte 2. CH3 next to
    // it keeps its 5.
    q[1] = 0x80;
    q[2] = static_cast<UInt8>(q[2] & 0xF0);  // CH4 = 0x800
    const OneCall c = DecodeOne(SoundRecord(kDV, 2, 1280, f.data(), static_cast<SInt32>(f.size()), 32000));
    ASSERT_EQ(c.err, kErrNone);
    ASSERT_EQ(c.out.sampleCount, 1280);
    EXPECT_EQ(c.samples[0], 32767);
    EXPECT_EQ(c.samples[1], -32768);
    // Output left is CH1 + CH3 and right is CH2 + CH4, each decoded from 12 bits before the sum.
    EXPECT_EQ(c.samples[2], Through12(1000) + Through12(8));
    EXPECT_EQ(c.samples[3], Through12(-1000) + Through12(16));
    // CH1 held at 1000's value, CH3 now 5; CH2 now 0, CH4 held at 16's value.
    EXPECT_EQ(c.samples[4], Through12(1000) + Through12(5));
    EXPECT_EQ(c.samples[5], Through12(16));
    EXPECT_EQ(c.samples[2 * 1279], Through12(100) + Through12(1));
    EXPECT_EQ(c.samples[2 * 1279 + 1], Through12(200) + Through12(2));
}

TEST(DVAudioDecompressor, TheTwelveBitTableFollowsItsSegments) {
    struct Case {
        UInt32 code;
        SInt16 value;
    };
    // Codes to 511 stand for themselves; after that the step doubles from segment to segment. Code
    // 767 is 512 + 255 x 2 = 1022, and 2047 is 16384 + 255 x 64 = 32704. A negative code is the
    // complement of a positive one: 0xDFF complements to 512 and gives -512 - 1 = -513.
    for (const Case c :
         {Case{0, 0}, Case{511, 511}, Case{512, 512}, Case{767, 1022}, Case{768, 1024}, Case{1792, 16384},
          Case{2047, 32704}, Case{0x800, -32705}, Case{0xFFF, -1}, Case{0xDFF, -513}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(kAudioU12ToS16Table[c.code], c.value);
        EXPECT_EQ(kAudioU12ToS16Table[c.code], DVFrameMinder::Code12ToSample(c.code));
    }
    // The shuffling table: sequence, block and data offset of the first positions.
    EXPECT_EQ(kAudioBlockOffsets_525_60[0], 6u * 80 + 8);
    // A sequence is 12000 bytes and a block 80. Audio blocks start at block 6 and come every 16,
    // with samples from byte 8 on, so this entry is 24000 + 54 x 80 + 8 = 28328.
    EXPECT_EQ(kAudioBlockOffsets_525_60[1], 2u * 12000 + (6 + 16 * 3) * 80 + 8);
    EXPECT_EQ(kAudioBlockOffsets_625_50[53], 3u * 12000 + (6 + 16 * 8) * 80 + 8);
}

// Edge cases of one frame. `held` is the record's sampleCount before; `endsRecord`: the record
// is used up after this frame, so the next pull fetches another.
TEST(DVAudioDecompressor, OneFrameEdgeCases) {
    struct Case {
        const char* what;
        bool ntsc;
        DVSampleRate rate;  // the stamped rate; ignored with noPack
        UInt32 count;       // stamped count
        bool noPack;
        UInt8 smpOverride;  // 0xFF: as stamped
        SInt32 held;
        SInt32 bytes;             // the record's valid bytes (-1: the frame's size)
        SInt32 samplesPerPacket;  // set through 'cmfa' first, -1: default
        SInt32 outCount;
        bool endsRecord;
    };
    // A record ends when its held count or its bytes run out, whichever is first. With 1000 held,
    // a frame of 1920 still comes out whole and the count stops at 0. With 145000 bytes, 1000
    // remain after a 144000-byte frame, too few for another, so the record ends though 7080
    // samples are still held. Without a usable source pack the output is samplesPerPacket silent
    // frames, 267 by default, and 5000 is cut to 2000.
    const Case cases[] = {
        {"48 kHz 525/60, AF_SIZE 22", true, kDVSampleRate48k, 1602, false, 0xFF, 16020, -1, -1, 1602, false},
        {"48 kHz 525/60, AF_SIZE 20", true, kDVSampleRate48k, 1600, false, 0xFF, 16020, -1, -1, 1600, false},
        {"no source pack: samplesPerPacket silent frames", false, kDVSampleRate48k, 1920, true, 0xFF, 5000,
         -1, -1, 267, false},
        {"an unknown rate: silence", false, kDVSampleRate48k, 1920, false, 3, 5000, -1, -1, 267, false},
        {"a silent count is capped at the output buffer", false, kDVSampleRate48k, 1920, true, 0xFF, 9000, -1,
         5000, 2000, false},
        {"the last frame: the held count ends at 0", false, kDVSampleRate48k, 1920, false, 0xFF, 1000, -1, -1,
         1920, true},
        {"less than a frame left after this one ends the record", false, kDVSampleRate48k, 1920, false, 0xFF,
         9000, 144000 + 1000, -1, 1920, true},
        {"a truncated frame is silence of its count", false, kDVSampleRate48k, 1920, false, 0xFF, 9000,
         100000, -1, 1920, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<UInt8> f = MakeFrame(c.ntsc, c.rate, 16, c.count);
        // Every sample 1: decoded frames show it, silent ones do not.
        const UInt32 perRow = c.ntsc ? 45 : 54;
        // 36 rows of 2-byte samples fill the 72 bytes after a block's 8-byte head. That is 1620
        // positions for 525/60 and 1944 for 625/50, enough for the largest counts used, 1602 and
        // 1920.
        for (UInt32 n = 0; n < 36 * perRow; ++n) {
            StoreBES16(&f[SampleOffset(n, c.ntsc, 2)], 1);
            StoreBES16(&f[SampleOffset(n, c.ntsc, 2) + (c.ntsc ? kDVHalfBytes525 : kDVHalfBytes625)], 1);
        }
        // A source pack is known by 0x50 in byte 3 of its block, and 0xFF there marks a pack
        // without information. The samples start at byte 8, so the 1s just written are not
        // mistaken for packs.
        if (c.noPack)
            for (size_t i = 0; i + 80 <= f.size(); i += 80)
                if (f[i + 3] == 0x50) f[i + 3] = 0xFF;
        // The rate code is bits 3 to 5 of the pack's last byte. The mask 0x38 clears them and 3 <<
        // 3 = 0x18 goes in, leaving the sample size in the low bits as stamped.
        if (c.smpOverride != 0xFF)
            for (size_t i = 0; i + 80 <= f.size(); i += 80)
                if (f[i + 3] == 0x50)
                    f[i + 7] = static_cast<UInt8>((f[i + 7] & ~0x38) | (c.smpOverride << 3));
        const SInt32 bytes = c.bytes >= 0 ? c.bytes : static_cast<SInt32>(f.size());
        // Grows the data to 145000 bytes for the case with a remainder and never shrinks it: the
        // truncated case just states fewer bytes. This must come before the record takes f.data(),
        // since growing may move the buffer.
        f.resize(std::max<size_t>(f.size(), static_cast<size_t>(bytes)), 0);
        const ExtendedSoundComponentData record = SoundRecord(kDV, 2, c.held, f.data(), bytes);
        ScriptedSource script;
        script.records = {record};
        ComponentInstance codec = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), kDV, &codec), kErrNone);
        if (c.samplesPerPacket >= 0) {
            CompressionInfo info{};
            ASSERT_EQ(SoundComponentGetInfo(codec, nullptr, FourCC("cmfa"), &info), kErrNone);
            info.samplesPerPacket = static_cast<UInt16>(c.samplesPerPacket);
            ASSERT_EQ(SoundComponentSetInfo(codec, nullptr, FourCC("cmfa"), &info), kErrNone);
        }
        ASSERT_EQ(SoundComponentSetSource(codec, nullptr, script.Open()), kErrNone);
        SoundComponentData* out = nullptr;
        ASSERT_EQ(SoundComponentGetSourceData(codec, &out), kErrNone);
        EXPECT_EQ(out->format, FourCC("twos"));
        EXPECT_EQ(out->sampleCount, c.outCount);
        // Silence is expected in three situations: no source pack, an unknown rate, or a frame cut
        // short. In the others each sample must be the 1 written above.
        const bool silent = c.noPack || c.smpOverride != 0xFF || c.bytes == 100000;
        bool allOne = true, allZero = true;
        for (SInt32 i = 0; i < 2 * out->sampleCount; ++i) {
            const SInt16 v = LoadBES16(out->buffer + 2 * i);
            allOne = allOne && v == 1;
            allZero = allZero && v == 0;
        }
        EXPECT_TRUE(silent ? allZero : allOne);
        // The source's record was consumed in place.
        SoundComponentData* again = nullptr;
        if (c.endsRecord) {
            // The next pull fetches a fresh record: the script's end.
            ASSERT_EQ(SoundComponentGetSourceData(codec, &again), kErrNone);
            // Zero samples is how the source reports its end. The two fetches are the record
            // itself and this empty answer.
            EXPECT_EQ(again->sampleCount, 0);
            EXPECT_EQ(script.fetches, 2);
        } else {
            // One fetch served the pull. There is no second pull here, as the record still has
            // data in it.
            EXPECT_EQ(script.fetches, 1);
        }
        CloseComponent(codec);
    }
}

TEST(DVAudioDecompressor, SubtypeChoosesTheFormatAndCompressionInfoIsCapped) {
    for (const OSType subtype : {FourCC("dvca"), FourCC("vdva")}) {
        ComponentInstance codec = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), subtype, &codec), kErrNone);
        CompressionInfo info{};
        ASSERT_EQ(SoundComponentGetInfo(codec, nullptr, FourCC("cmfa"), &info), kErrNone);
        EXPECT_EQ(info.format, subtype);
        // The compression ID is the one field checked here that differs between the two subtypes
        // apart from the format.
        EXPECT_EQ(info.compressionID, subtype == FourCC("vdva") ? -2 : -1);
        EXPECT_EQ(info.samplesPerPacket, 267);
        EXPECT_EQ(info.bytesPerFrame, 30000);
        // More than the 20 bytes a CompressionInfo record holds. The size must come back as 20,
        // while the new samplesPerPacket set beside it must be kept.
        info.recordSize = 400;
        info.samplesPerPacket = 100;
        ASSERT_EQ(SoundComponentSetInfo(codec, nullptr, FourCC("cmfa"), &info), kErrNone);
        CompressionInfo back{};
        ASSERT_EQ(SoundComponentGetInfo(codec, nullptr, FourCC("cmfa"), &back), kErrNone);
        EXPECT_EQ(back.recordSize, 20);
        EXPECT_EQ(back.samplesPerPacket, 100);
        CloseComponent(codec);
    }
}

}  // namespace
