// The audio converter's stages after decoding, against outside truth: every linear PCM
// output, mu-law, A-law and IMA 4:1 of the 16 and 24-bit fixtures against ffmpeg's
// encoders of the same frames (tests/data/sound/encode/refs.json, made by make_refs.sh);
// the output rate and the stages' settings a client changes;
// AMR narrowband against libopencore-amrnb's own packets of the same frames and ffmpeg's
// decoder and prober of them; 48 to 44.1 kHz against sox's very-high-quality resampler; 5.1 to stereo against the
// float sums of the 'mmap' gains; the channel map; the sizes and formats a client gives.
#include <gtest/gtest.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/memory/memory.h"
#include "host/sound/audio_converter.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"
#include "tests/support/json_lite.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tests/support/signal_compare.h"

namespace {

// Packed is added to whatever flags come in, and the sizes follow from the rest: six interleaved
// channels of 24 bits give 6 * 3 = 18 bytes per frame, while a non-interleaved frame is one sample
// of 3 bytes.
AudioStreamBasicDescription PCM(Float64 rate, UInt32 channels, UInt32 bits, SonorelFormatFlags flags) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = flags | kSonorelFormatFlagIsPacked;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    f.mFramesPerPacket = 1;
    // Whole bytes, rounded down: the 12-bit description of the refusal test gets 1-byte samples
    // and a 2-byte stereo frame.
    const UInt32 sample = bits / 8;
    f.mBytesPerFrame = f.mBytesPerPacket = (flags & kSonorelFormatFlagIsNonInterleaved) ? sample : sample * channels;
    return f;
}

// Packet sizes, frames per packet and flags stay zero for the converter to fill in. Tests that
// need them read the current output description back after creation.
AudioStreamBasicDescription Compressed(SonorelFormatID format, Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = format;
    f.mChannelsPerFrame = channels;
    return f;
}

// Hands out a block of interleaved PCM frames, `perCall` at a time.
struct FrameFeeder {
    // The input procedure hands out pointers into this vector, and a converter may hold frames
    // between fills, so the vector must keep its place and contents for as long as a converter
    // draws on it.
    std::vector<uint8_t> bytes;
    // The input procedure divides by this, so it has to be set before the first fill. For
    // compressed input it is the size of a packet, and the feeder then counts packets.
    UInt32 frameBytes = 0;
    // An upper bound on one answer, whatever the converter asks for, so that input blocks and
    // output packets do not fall on the same boundaries.
    UInt32 perCall = 700;
    // An offset in bytes, not frames. Setting it back to 0 plays the same source again, as several
    // tests do to get a float copy for comparison.
    size_t at = 0;
    VYStatus statusOnce = 0;  // answered once, at the second call
    int calls = 0;

    // Answers with the least of what is left, what is asked and `perCall`. With 1000 frames and a
    // converter asking for at least 700, the answers are 700, 300 and then 0; zero packets without
    // an error mark the end of the stream.
    static VYStatus Proc(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* data,
                         SonorelStreamPacketDescription** descs, void* user) {
        auto* self = static_cast<FrameFeeder*>(user);
        // The increment stands first so that calls are counted even when no status is planned. The
        // early return leaves `at` alone, so the third call goes on with the very frames the
        // second one held back.
        if (++self->calls == 2 && self->statusOnce) {
            *ioPackets = 0;
            return self->statusOnce;
        }
        // Whole frames only: a trailing part of a frame is not handed out.
        const size_t left = (self->bytes.size() - self->at) / self->frameBytes;
        const UInt32 n = static_cast<UInt32>(std::min<size_t>({left, *ioPackets, self->perCall}));
        data->mBuffers[0].mData = self->bytes.data() + self->at;
        data->mBuffers[0].mDataByteSize = n * self->frameBytes;
        self->at += static_cast<size_t>(n) * self->frameBytes;
        *ioPackets = n;
        // Packets of constant size need no descriptions, and the pointer may be null when the
        // converter expects none.
        if (descs) *descs = nullptr;
        return kErrNone;
    }
};

// A PCM fixture's stream description and all its frames.
FrameFeeder LoadPCM(const std::string& name, AudioStreamBasicDescription& format) {
    // The fixture's own sound description supplies the format, and its packets are joined in
    // order, so the feed does not depend on how the file splits them.
    const SoundFixture fx = LoadSoundFixture(name);
    Handle d = fx.NewDescriptionHandle();
    // EXPECT rather than ASSERT, because gtest's ASSERT returns without a value and cannot stand
    // in a function that returns one.
    EXPECT_EQ(VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                            kVYSoundDescDecodeStreamDescription, sizeof format,
                                            &format, nullptr),
              kErrNone);
    DisposeHandle(d);
    FrameFeeder feeder;
    for (const SoundFixture::Packet& p : fx.Packets())
        feeder.bytes.insert(feeder.bytes.end(), fx.file.begin() + static_cast<ptrdiff_t>(p.offset),
                            fx.file.begin() + static_cast<ptrdiff_t>(p.offset + p.size));
    // The feeder counts in the fixture's frames, so the format must have been read before this
    // line.
    feeder.frameBytes = format.mBytesPerFrame;
    return feeder;
}

// Owns one converter for a scope, so that an ASSERT, which returns from the test at once, still
// disposes of it. A copy would dispose of the same converter twice; pass `ref` on instead.
struct Converter {
    SonorelConverterRef ref = nullptr;
    ~Converter() { AudioConverterDispose(ref); }
};

// Converts everything into one buffer per output buffer of the format, `chunk` packets per
// fill; the packets' descriptions when the format has them.
VYStatus ConvertAll(SonorelConverterRef c, FrameFeeder& feeder, const AudioStreamBasicDescription& out,
                    UInt32 chunk, std::vector<std::vector<uint8_t>>& buffers, UInt32 packetBytes) {
    // Non-interleaved PCM gets a buffer per channel, everything else a single one. The caller's
    // `packetBytes` is therefore per buffer: for non-interleaved 16-bit stereo it is 2, not 4.
    const bool planar = out.mFormatID == kSonorelFormatLinearPCM && (out.mFormatFlags & kSonorelFormatFlagIsNonInterleaved);
    const UInt32 count = planar ? out.mChannelsPerFrame : 1;
    buffers.assign(count, {});
    // Room for exactly `chunk` packets in each buffer.
    std::vector<std::vector<uint8_t>> scratch(count, std::vector<uint8_t>(static_cast<size_t>(chunk) * packetBytes));
    std::vector<uint8_t> listBytes(SonorelBufferListSize(count));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    // The bound turns a converter that keeps producing into an error instead of a test that hangs.
    for (int guard = 0; guard < 100000; ++guard) {
        // The list is set up anew for each fill, because a fill overwrites the byte sizes with
        // what it made. Left as they were, a short fill would shrink the room of the next.
        list->mNumberBuffers = count;
        for (UInt32 b = 0; b < count; ++b)
            list->mBuffers[b] = SonorelBuffer{planar ? 1 : out.mChannelsPerFrame,
                                            static_cast<UInt32>(scratch[b].size()), scratch[b].data()};
        // Goes in as the number of packets wanted and comes back as the number made.
        UInt32 packets = chunk;
        const VYStatus err = AudioConverterFillComplexBuffer(c, FrameFeeder::Proc, &feeder, &packets, list, nullptr);
        // What was made is kept before the status is looked at. The test of an input status
        // depends on this: the packets made ahead of the status must not be thrown away.
        for (UInt32 b = 0; b < count; ++b)
            buffers[b].insert(buffers[b].end(), scratch[b].begin(), scratch[b].begin() + list->mBuffers[b].mDataByteSize);
        if (err) return err;
        // A fill that succeeds with no packets is the end of the stream.
        if (packets == 0) return kErrNone;
    }
    return kErrParam;
}

// Takes one sample from each plane in turn: planes L0 L1 and R0 R1 become L0 R0 L1 R1. A single
// plane is already interleaved and is returned as it is.
std::vector<uint8_t> Interleave(const std::vector<std::vector<uint8_t>>& planes, UInt32 sampleBytes) {
    if (planes.size() == 1) return planes[0];
    std::vector<uint8_t> out;
    // The frame count comes from the first plane, so the planes must be of equal length.
    const size_t frames = planes[0].size() / sampleBytes;
    for (size_t i = 0; i < frames; ++i)
        for (const auto& p : planes)
            out.insert(out.end(), p.begin() + static_cast<ptrdiff_t>(i * sampleBytes),
                       p.begin() + static_cast<ptrdiff_t>((i + 1) * sampleBytes));
    return out;
}

// The references are looked up by source file and then by ffmpeg's name of the output; each entry
// is the MD5 of the whole encode.
JsonValue Refs() {
    return ParseJson(ReadFileBytes(TestDataPath("/sound/encode/refs.json")));
}

// Each value is put together from little-endian bytes and then copied as bits, so the result does
// not hang on the host's byte order or on the alignment of the buffer. Up to three bytes over at
// the end are dropped.
std::vector<float> ReadFloatsLE(const std::vector<uint8_t>& bytes) {
    std::vector<float> v(bytes.size() / 4);
    for (size_t i = 0; i < v.size(); ++i) {
        const uint32_t bits = LoadLE32(bytes.data() + 4 * i);
        std::memcpy(&v[i], &bits, 4);
    }
    return v;
}


// One output format. The name picks the reference hash, so an interleaved row and a
// non-interleaved one of the same sample format can share it.
struct PCMCase {
    const char* ref;  // ffmpeg's name
    UInt32 bits;
    SonorelFormatFlags flags;
};

constexpr SonorelFormatFlags kSI = kSonorelFormatFlagIsSignedInteger, kBE = kSonorelFormatFlagIsBigEndian,
                           kFL = kSonorelFormatFlagIsFloat, kNI = kSonorelFormatFlagIsNonInterleaved;

TEST(AudioEncodeReference, EveryLinearPCMOutputEqualsFfmpegsEncoders) {
    // The last three rows repeat names from above with non-interleaved output. Once their planes
    // are woven together the bytes must have the same hash as the interleaved rows.
    static constexpr PCMCase kCases[] = {
        {"u8", 8, 0},           {"s8", 8, kSI},          {"s16le", 16, kSI},      {"s16be", 16, kSI | kBE},
        {"s24le", 24, kSI},     {"s24be", 24, kSI | kBE}, {"s32le", 32, kSI},      {"s32be", 32, kSI | kBE},
        {"f32le", 32, kFL},     {"f32be", 32, kFL | kBE}, {"f64le", 64, kFL},      {"f64be", 64, kFL | kBE},
        {"s16le", 16, kSI | kNI}, {"s24be", 24, kSI | kBE | kNI}, {"f32le", 32, kFL | kNI},
    };
    const JsonValue refs = Refs();
    for (const char* source : {"pcm_s16be.mov", "pcm_s24le.mov"}) {
        for (const PCMCase& k : kCases) {
            SCOPED_TRACE(std::string(source) + " to " + k.ref + ((k.flags & kNI) ? " non-interleaved" : ""));
            AudioStreamBasicDescription in;
            // Loaded afresh for each case, since a conversion uses the feeder up.
            FrameFeeder feeder = LoadPCM(source, in);
            // Rate and channel count are the source's own, which leaves the sample format as the
            // sole thing to convert.
            const AudioStreamBasicDescription out = PCM(in.mSampleRate, in.mChannelsPerFrame, k.bits, k.flags);
            Converter c;
            ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
            std::vector<std::vector<uint8_t>> buffers;
            // Fills of 333 frames against input blocks of 700 at most: neither divides the other,
            // so frames have to be carried over from one fill to the next.
            ASSERT_EQ(ConvertAll(c.ref, feeder, out, 333, buffers, out.mBytesPerFrame), kErrNone);
            const std::vector<uint8_t> bytes = Interleave(buffers, k.bits / 8);
            // One output frame for each input frame. Checked ahead of the hash, so a failure shows
            // whether frames went missing or values changed.
            EXPECT_EQ(bytes.size(), feeder.bytes.size() / in.mBytesPerFrame * in.mChannelsPerFrame * (k.bits / 8));
            EXPECT_EQ(MD5::Hex(bytes.data(), bytes.size()), refs[source][k.ref].asString());
        }
    }
}

// 16-bit samples of either order, coded straight from the client's bytes by G.711's table or
// through the float stages (a channel map that keeps every channel), all equal ffmpeg's.
TEST(AudioEncodeReference, G711AndIMA4EqualFfmpegsEncoders) {
    const JsonValue refs = Refs();
    // How the same samples reach the encoder. Each route must end in the same hash, since neither
    // the byte order nor the path may alter a sample.
    struct Route {
        const char* what;
        bool littleEndian;
        bool throughStages;
    };
    static constexpr Route kRoutes[] = {
        {"big-endian", false, false},
        {"little-endian", true, false},
        {"big-endian through the stages", false, true},
    };
    // The two loops share one body: three routes by three formats, nine runs.
    for (const Route& route : kRoutes)
    for (SonorelFormatID format : {kSonorelFormatULaw, kSonorelFormatALaw, kSonorelFormatIMA4}) {
        const char* name = format == kSonorelFormatULaw ? "ulaw" : format == kSonorelFormatALaw ? "alaw" : "ima4";
        SCOPED_TRACE(std::string(name) + ", " + route.what);
        AudioStreamBasicDescription in;
        FrameFeeder feeder = LoadPCM("pcm_s16be.mov", in);
        // Swapping the bytes and clearing the flag belong together: the description then names the
        // same sample values in the other order, and the reference still applies.
        if (route.littleEndian) {
            for (size_t i = 0; i + 1 < feeder.bytes.size(); i += 2)
                std::swap(feeder.bytes[i], feeder.bytes[i + 1]);
            in.mFormatFlags &= ~kSonorelFormatFlagIsBigEndian;
        }
        AudioStreamBasicDescription out = Compressed(format, in.mSampleRate, in.mChannelsPerFrame);
        Converter c;
        ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
        // A map that leaves both channels in place alters no sample, yet it takes the encode off
        // the direct path and through the float stages.
        if (route.throughStages) {
            const SInt32 map[2] = {0, 1};
            ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterChannelMap, sizeof map, map), kErrNone);
        }
        UInt32 size = sizeof out;
        // The converter has by now filled in the packet shape that `Compressed` left at zero. The
        // room for each fill is sized from it below.
        ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterCurrentOutputStreamDescription, &size, &out), kErrNone);
        // An IMA 4:1 packet holds 64 frames in 34 bytes per channel, so 68 bytes for stereo. The
        // two G.711 codes take one byte per sample and one frame per packet.
        const UInt32 perPacket = format == kSonorelFormatIMA4 ? 64 : 1;
        EXPECT_EQ(out.mFramesPerPacket, perPacket);
        EXPECT_EQ(out.mBytesPerPacket, (format == kSonorelFormatIMA4 ? 34 : 1) * in.mChannelsPerFrame);
        UInt32 largest = 0;
        size = sizeof largest;
        ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterPropertyMaximumOutputPacketSize, &size, &largest),
                  kErrNone);
        // With packets of constant size the largest is simply the packet size.
        EXPECT_EQ(largest, out.mBytesPerPacket);
        std::vector<std::vector<uint8_t>> buffers;
        // Seven IMA packets are 448 frames, again out of step with the feeder's blocks.
        ASSERT_EQ(ConvertAll(c.ref, feeder, out, 7, buffers, out.mBytesPerPacket), kErrNone);
        const size_t frames = feeder.bytes.size() / in.mBytesPerFrame;
        // The division rounds up because a last, partly filled packet is still written: 100 frames
        // of IMA 4:1 give (100 + 63) / 64 = 2 packets.
        EXPECT_EQ(buffers[0].size(), (frames + perPacket - 1) / perPacket * out.mBytesPerPacket);
        EXPECT_EQ(MD5::Hex(buffers[0].data(), buffers[0].size()), refs["pcm_s16be.mov"][name].asString());
    }
}

// IMA 4:1 read back by the host's decoder (bit for bit ffmpeg's, as the converter's decoding
// tests show) keeps 25 dB of the source once its step has grown to the signal (after the first
// packet).
TEST(AudioEncodeReference, IMA4DecodesCloseToItsSource) {
    // The source goes through the encoder and the decoder, and separately through a plain
    // conversion to float, so that the two sides compared have the same scale and channel order.
    const AudioStreamBasicDescription in = PCM(48000, 2, 16, kSI | kBE);
    FrameFeeder feeder;
    // Raw samples without a header: two channels of 16 bits make the 4-byte frame set below.
    feeder.bytes = ReadBinaryFile(TestDataPath("/sound/encode/sweep48k.s16be"));
    feeder.frameBytes = 4;
    const AudioStreamBasicDescription ima = Compressed(kSonorelFormatIMA4, in.mSampleRate, in.mChannelsPerFrame);
    Converter enc;
    ASSERT_EQ(AudioConverterNew(&in, &ima, &enc.ref), kErrNone);
    std::vector<std::vector<uint8_t>> packets;
    ASSERT_EQ(ConvertAll(enc.ref, feeder, ima, 16, packets, 34 * in.mChannelsPerFrame), kErrNone);
    // As input the format must state its packet shape, which the description used for encoding
    // leaves at zero.
    AudioStreamBasicDescription imaIn = ima;
    imaIn.mFramesPerPacket = 64;
    imaIn.mBytesPerPacket = 34 * in.mChannelsPerFrame;
    const AudioStreamBasicDescription f32 = PCM(in.mSampleRate, in.mChannelsPerFrame, 32, kFL);
    Converter dec;
    ASSERT_EQ(AudioConverterNew(&imaIn, &f32, &dec.ref), kErrNone);
    FrameFeeder back;
    back.bytes = packets[0];
    // The frame size is that of a packet here, so the feeder hands out whole packets of 68 bytes.
    back.frameBytes = imaIn.mBytesPerPacket;
    std::vector<std::vector<uint8_t>> decoded;
    ASSERT_EQ(ConvertAll(dec.ref, back, f32, 256, decoded, f32.mBytesPerFrame), kErrNone);
    Converter toFloat;
    ASSERT_EQ(AudioConverterNew(&in, &f32, &toFloat.ref), kErrNone);
    // Back to the start, since the encode has used the source up.
    feeder.at = 0;
    std::vector<std::vector<uint8_t>> source;
    ASSERT_EQ(ConvertAll(toFloat.ref, feeder, f32, 256, source, f32.mBytesPerFrame), kErrNone);
    const std::vector<float> a = ReadFloatsLE(source[0]), b = ReadFloatsLE(decoded[0]);
    // The decode may be longer than the source, as the last packet is filled up to 64 frames.
    ASSERT_GE(b.size(), a.size());
    // The range is in floats: 2 * 64 skips the first packet of both channels, where the coder's
    // step is still growing.
    EXPECT_GE(SNR(a, b, 2 * 64, a.size()), 25.0);
}

// The rate given at creation, or another one changed afterwards through 'ajsr'.
TEST(AudioEncodeReference, FortyEightToFortyFourPointOneKilohertzMatchesSox) {
    // The second pass creates the converter at 32 kHz and moves it to 44.1 kHz before the first
    // fill. Its output has to meet the same bounds as that of a converter made at the right rate.
    for (const Float64 created : {44100.0, 32000.0}) {
        SCOPED_TRACE(created);
        FrameFeeder feeder;
        feeder.bytes = ReadBinaryFile(TestDataPath("/sound/encode/sweep48k.s16be"));
        ASSERT_FALSE(feeder.bytes.empty());
        feeder.frameBytes = 4;
        const AudioStreamBasicDescription in = PCM(48000, 2, 16, kSI | kBE);
        AudioStreamBasicDescription out = PCM(created, 2, 32, kFL);
        Converter c;
        ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
        const Float64 rate = 44100;
        // The description is read back after the change to show that the new rate has reached it,
        // not just the property.
        if (created != rate) {
            ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterOutputSampleRate, sizeof rate, &rate), kErrNone);
            UInt32 size = sizeof out;
            ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterCurrentOutputStreamDescription, &size, &out),
                      kErrNone);
            EXPECT_EQ(out.mSampleRate, rate);
        }
        // The top quality is set explicitly because the reference comes from sox's
        // very-high-quality resampler.
        const UInt32 best = kSonorelConverterQuality_Max;
        ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterSampleRateConverterQuality, sizeof best, &best),
                  kErrNone);
        std::vector<std::vector<uint8_t>> buffers;
        // A frame of stereo float is 8 bytes.
        ASSERT_EQ(ConvertAll(c.ref, feeder, out, 500, buffers, 8), kErrNone);
        const std::vector<float> ours = ReadFloatsLE(buffers[0]);
        const std::vector<float> sox =
            ReadFloatsLE(ReadBinaryFile(TestDataPath("/sound/encode/sweep48k_to_44k1.f32le")));
        ASSERT_FALSE(sox.empty());
        // Every frame the input gives: 0.2 s at the new rate.
        EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(sox.size()), 2 * 2);
        // Away from the ends, where each resampler's filter sees the stream stop.
        const size_t edge = 2 * 441;
        // The lengths may differ by two frames, so the shorter one sets the end. The edge of 882
        // floats is 441 stereo frames, 10 ms at 44.1 kHz, left out at both ends.
        const size_t n = std::min(ours.size(), sox.size());
        EXPECT_GE(SNR(sox, ours, edge, n - edge), 70.0);
    }
}

TEST(AudioEncodeMixing, FivePointOneToStereoIsTheMixMapsSums) {
    AudioStreamBasicDescription in;
    FrameFeeder feeder = LoadPCM("pcm_s16le_51.mov", in);
    // The model below has six channels and 12-byte frames written into its arithmetic, so another
    // fixture must stop here.
    ASSERT_EQ(in.mChannelsPerFrame, 6u);
    const AudioStreamBasicDescription out = PCM(in.mSampleRate, 2, 32, kFL);
    Converter c;
    ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
    std::vector<std::vector<uint8_t>> buffers;
    ASSERT_EQ(ConvertAll(c.ref, feeder, out, 512, buffers, 8), kErrNone);
    const std::vector<float> mixed = ReadFloatsLE(buffers[0]);

    // The model: the WAVE order of six channels (5.1 with LFE fourth) into stereo by 'mmap'.
    AudioChannelLayout from{}, to{};
    // A layout tag carries the layout's number in its upper 16 bits and the channel count in the
    // lower 16. The converter reports this same tag for six-channel input when no layout has been
    // set, as the read-back test shows.
    from.mChannelLayoutTag = (121u << 16) | 6;
    to.mChannelLayoutTag = kSonorelChannelLayoutTag_Stereo;
    const AudioMixMapLayouts layouts{&from, &to};
    // Six inputs by two outputs, a row per input: the gain of input i into output o is at i * 2 +
    // o. The third channel's gain into the right output is thus entry 5.
    float gains[12];
    UInt32 size = sizeof gains;
    // The gains come from the library's own property, so the test checks that the converter mixes
    // by the map it publishes, not that the gains have certain values.
    ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size, gains), kErrNone);
    // Twelve bytes are six 16-bit samples.
    const size_t frames = feeder.bytes.size() / 12;
    ASSERT_EQ(mixed.size(), 2 * frames);
    double worst = 0;
    for (size_t f = 0; f < frames; ++f)
        for (int o = 0; o < 2; ++o) {
            // Summed in double so that the model's own rounding stays far below the bound.
            // Dividing by 32768 maps the 16-bit range to -1 up to just under 1.
            double sum = 0;
            for (int i = 0; i < 6; ++i)
                sum += static_cast<int16_t>(LoadLE16(feeder.bytes.data() + 12 * f + 2 * i)) / 32768.0 * gains[i * 2 + o];
            worst = std::max(worst, std::fabs(sum - mixed[2 * f + o]));
        }
    // One step of a 16-bit sample is about 3e-5, so the bound leaves room for float rounding but
    // not for an error of a single step.
    EXPECT_LE(worst, 1e-5);
}

TEST(AudioEncodeMixing, TheChannelMapPicksAndSilencesChannels) {
    AudioStreamBasicDescription in;
    FrameFeeder feeder = LoadPCM("pcm_s16be.mov", in);
    // Three outputs from two inputs: the map has an entry per output channel, not per input.
    const AudioStreamBasicDescription out = PCM(in.mSampleRate, 3, 16, kSI | kBE);
    Converter c;
    ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
    // Each entry names the input that feeds its output, and -1 feeds silence: output 0 gets the
    // right channel, output 1 nothing, output 2 the left.
    const SInt32 map[3] = {1, -1, 0};
    ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterChannelMap, sizeof map, map), kErrNone);
    std::vector<std::vector<uint8_t>> buffers;
    ASSERT_EQ(ConvertAll(c.ref, feeder, out, 100, buffers, 6), kErrNone);
    const size_t frames = feeder.bytes.size() / 4;
    ASSERT_EQ(buffers[0].size(), frames * 6);
    for (size_t f = 0; f < frames; ++f) {
        // Input frames are 4 bytes and output frames 6, so the two pointers move at different
        // strides. The checks then follow the map in output order.
        const uint8_t* s = feeder.bytes.data() + 4 * f;
        const uint8_t* d = buffers[0].data() + 6 * f;
        // Both sides are big-endian 16-bit, so the values must pass through unchanged. ASSERT
        // stops at the first wrong frame instead of reporting thousands.
        ASSERT_EQ(LoadBE16(d), LoadBE16(s + 2)) << f;
        ASSERT_EQ(LoadBE16(d + 2), 0u) << f;
        ASSERT_EQ(LoadBE16(d + 4), LoadBE16(s)) << f;
    }
}

// A status from the input procedure ends the fill with what was made; the next fill goes on,
// and nothing is lost or doubled.
TEST(AudioEncodeStages, AnInputStatusLosesNoFrames) {
    // Both runs matter because a status must not be taken for the end of the input. Filling up the
    // open IMA packet or running out the resampler at that point would change the bytes that
    // follow.
    for (bool resample : {false, true}) {
        SCOPED_TRACE(resample ? "resampled" : "same rate");
        AudioStreamBasicDescription in;
        // The copy is taken before anything is fed, so both feeders start at the same frame with
        // the same bytes.
        FrameFeeder whole = LoadPCM("pcm_s16be.mov", in), broken = whole;
        // Equal block sizes, so that the status is the one difference between the two feeds.
        whole.perCall = broken.perCall = 300;
        broken.statusOnce = kErrNoInputYet;
        // Mono output, which makes an IMA 4:1 packet 34 bytes, the size passed to each conversion
        // below.
        const AudioStreamBasicDescription out = Compressed(kSonorelFormatIMA4, resample ? 11025 : in.mSampleRate, 1);
        // Two converters, as each carries its own partly filled packet and filter history.
        Converter a, b;
        ASSERT_EQ(AudioConverterNew(&in, &out, &a.ref), kErrNone);
        ASSERT_EQ(AudioConverterNew(&in, &out, &b.ref), kErrNone);
        std::vector<std::vector<uint8_t>> expected, first, rest;
        ASSERT_EQ(ConvertAll(a.ref, whole, out, 5, expected, 34), kErrNone);
        // The procedure's status comes out of the fill as it is, and the packets made before it
        // are already in `first`.
        EXPECT_EQ(ConvertAll(b.ref, broken, out, 5, first, 34), kErrNoInputYet);
        // The same converter and feeder go on. Each call starts with empty buffers, so the second
        // part needs a vector of its own and is joined to the first below.
        ASSERT_EQ(ConvertAll(b.ref, broken, out, 5, rest, 34), kErrNone);
        first[0].insert(first[0].end(), rest[0].begin(), rest[0].end());
        EXPECT_EQ(first[0], expected[0]);
    }
}

// Mu-law coded straight from 16-bit samples until a channel map (the two channels swapped) is set
// part way: the frames the direct path held from the client's buffer go through the map, none
// lost, none coded twice.
TEST(AudioEncodeStages, AChannelMapSetPartWayTakesTheHeldFrames) {
    AudioStreamBasicDescription in;
    FrameFeeder feeder = LoadPCM("pcm_s16be.mov", in);
    feeder.perCall = 700;  // more than a fill asks: the rest is held
    const AudioStreamBasicDescription out = Compressed(kSonorelFormatULaw, in.mSampleRate, 2);
    Converter c;
    ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
    // Room for 300 stereo frames of one byte per sample, the number each fill asks for.
    std::vector<uint8_t> made, room(2 * 300);
    for (int fill = 0; fill < 1000; ++fill) {
        // Two fills of 300 frames have gone out by now, so the swap has to begin exactly at frame
        // 600 of the output.
        if (fill == 2) {
            const SInt32 swapped[2] = {1, 0};
            ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterChannelMap, sizeof swapped, swapped), kErrNone);
        }
        AudioBufferList list{1, {{2, static_cast<UInt32>(room.size()), room.data()}}};
        UInt32 packets = 300;
        ASSERT_EQ(AudioConverterFillComplexBuffer(c.ref, FrameFeeder::Proc, &feeder, &packets, &list, nullptr), kErrNone);
        made.insert(made.end(), room.begin(), room.begin() + list.mBuffers[0].mDataByteSize);
        // The loop ends when a fill makes nothing; its bound keeps a converter that goes on for
        // ever from hanging the test.
        if (packets == 0) break;
    }
    // The same samples coded whole through the stages, the tail's channels swapped after the fact.
    feeder.at = 0;
    feeder.calls = 0;
    Converter whole;
    ASSERT_EQ(AudioConverterNew(&in, &out, &whole.ref), kErrNone);
    // The expected bytes are coded with a map that moves nothing, so they go through the stages
    // from start to end. The frames made on the direct path must equal them as well.
    const SInt32 same[2] = {0, 1};
    ASSERT_EQ(AudioConverterSetProperty(whole.ref, kSonorelConverterChannelMap, sizeof same, same), kErrNone);
    std::vector<std::vector<uint8_t>> buffers;
    ASSERT_EQ(ConvertAll(whole.ref, feeder, out, 512, buffers, 2), kErrNone);
    std::vector<uint8_t> want = buffers[0];
    ASSERT_EQ(made.size(), want.size());
    // Mu-law codes each sample by itself, so swapping two coded bytes gives the same result as
    // swapping the samples before coding. 600 frames of 2 bytes put the first swapped pair at byte
    // 1200.
    for (size_t i = 2 * 600; i + 1 < want.size(); i += 2)
        std::swap(want[i], want[i + 1]);
    EXPECT_EQ(made, want);
}

TEST(AudioEncodeStages, FormatsNoStageCanMakeAreRefusedAtCreation) {
    const AudioStreamBasicDescription in = PCM(44100, 2, 16, kSI | kBE);
    struct Case {
        const char* what;
        AudioStreamBasicDescription out;
    };
    AudioStreamBasicDescription oddBits = PCM(44100, 2, 12, kSI);
    AudioStreamBasicDescription wrongFrame = PCM(44100, 2, 16, kSI);
    // 16-bit stereo takes 4 bytes per frame, so a size of 3 contradicts the description's own bits
    // and channels.
    wrongFrame.mBytesPerFrame = wrongFrame.mBytesPerPacket = 3;
    AudioStreamBasicDescription imaShape = Compressed(kSonorelFormatIMA4, 44100, 2);
    // An IMA 4:1 packet has 64 frames. A client may leave the count at zero, as the other tests
    // do, but not ask for another.
    imaShape.mFramesPerPacket = 100;
    // Each row spoils one thing. For the ratio, 44100 / 100 = 441 lies past 256. The unknown
    // format is an identifier for which there is no encoder.
    const Case kCases[] = {
        {"no channels", Compressed(kSonorelFormatULaw, 44100, 0)},
        {"65 channels", Compressed(kSonorelFormatULaw, 44100, 65)},
        {"no rate", Compressed(kSonorelFormatALaw, 0, 2)},
        {"rate ratio past 256", Compressed(kSonorelFormatIMA4, 100, 2)},
        {"no encoder", Compressed(FourCC("zzzz"), 44100, 2)},
        {"12-bit PCM", oddBits},
        {"frame size off its bits", wrongFrame},
        {"IMA 4:1 of 100 frames", imaShape},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        // Starts out as something other than null, so the check below shows that a failed creation
        // clears it. The value is just compared, not followed.
        SonorelConverterRef c = reinterpret_cast<SonorelConverterRef>(1);
        EXPECT_EQ(AudioConverterNew(&in, &k.out, &c), kSonorelConverterErr_FormatNotSupported);
        EXPECT_EQ(c, nullptr);
    }
}

TEST(AudioEncodeStages, HostileSizesAreRefused) {
    // Two channels in, six out: the sizes below are judged against the one or the other.
    const AudioStreamBasicDescription in = PCM(8000, 2, 16, kSI | kBE);
    const AudioStreamBasicDescription out = PCM(8000, 6, 16, kSI);
    Converter c;
    ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
    // The output has six channels, so a map of five entries leaves one without a source.
    const SInt32 shortMap[5] = {0, 1, 0, 1, 0};
    // The stereo input has the channels 0 and 1, so an entry of 2 points past it.
    const SInt32 farMap[6] = {0, 1, 2, 0, 0, 0};
    // Silence is written as -1; no other negative entry has a meaning.
    const SInt32 negativeMap[6] = {0, 1, -2, 0, 0, 0};
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterChannelMap, sizeof shortMap, shortMap), kErrParam);
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterChannelMap, sizeof farMap, farMap), kErrParam);
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterChannelMap, sizeof negativeMap, negativeMap), kErrParam);

    // Layouts: more descriptions than bytes, a count other than the stream's, a short header.
    std::vector<uint8_t> bytes(SonorelChannelLayoutSize(2));
    auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    layout->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    // A count far beyond the two descriptions there is room for. It must be held against the byte
    // size before anything is read.
    layout->mNumberChannelDescriptions = 1000;
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterInputChannelLayout, static_cast<UInt32>(bytes.size()),
                                        bytes.data()),
              kErrParam);
    layout->mNumberChannelDescriptions = 2;
    layout->mChannelDescriptions[0].mChannelLabel = kSonorelChannelLabel_Left;
    // The second description is reached from byte 12, behind the tag, the bitmap and the count of
    // 4 bytes each.
    reinterpret_cast<SonorelChannelDescription*>(bytes.data() + 12)[1].mChannelLabel = kSonorelChannelLabel_Right;
    // The layout is now sound in itself, but its two channels do not fit the six-channel output.
    // The last call of this group sets it on the two-channel input, where it is accepted.
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterOutputChannelLayout,
                                        static_cast<UInt32>(bytes.size()), bytes.data()),
              kErrParam);
    // Eight bytes end before the description count, so not even the header is there.
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterInputChannelLayout, 8, bytes.data()), kErrParam);
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterInputChannelLayout, static_cast<UInt32>(bytes.size()),
                                        bytes.data()),
              kErrNone);
    const UInt32 tooGood = 0x80;
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterSampleRateConverterQuality, 4, &tooGood), kErrParam);
    // The value is as bad as in the call before, yet the answer is the one for a wrong size: the
    // size is checked first.
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterSampleRateConverterQuality, 2, &tooGood),
              kErrPropertySizeMismatch);

    // Buffer lists of another shape than the output's.
    FrameFeeder feeder;
    // 400 bytes are 100 silent frames of 16-bit stereo, more than the fills below can take.
    feeder.bytes.assign(400, 0);
    feeder.frameBytes = 4;
    std::vector<uint8_t> room(64);
    // A byte array has no alignment of its own, so it must be given that of the list laid over it.
    alignas(AudioBufferList) uint8_t listBytes[SonorelBufferListSize(2)];
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes);
    // The output is interleaved and wants one buffer. Two of them, the shape of a non-interleaved
    // output, are refused.
    list->mNumberBuffers = 2;
    list->mBuffers[0] = list->mBuffers[1] = SonorelBuffer{1, 64, room.data()};
    UInt32 frames = 4;
    EXPECT_EQ(AudioConverterFillComplexBuffer(c.ref, FrameFeeder::Proc, &feeder, &frames, list, nullptr), kErrParam);
    // A refused fill reports no frames, so a client that looks at the count alone does not read
    // its buffer.
    EXPECT_EQ(frames, 0u);
    list->mNumberBuffers = 1;
    // Right in shape and size, but with no memory behind it.
    list->mBuffers[0] = SonorelBuffer{6, 64, nullptr};
    frames = 4;
    EXPECT_EQ(AudioConverterFillComplexBuffer(c.ref, FrameFeeder::Proc, &feeder, &frames, list, nullptr), kErrParam);
    // Room for fewer frames than asked: the room bounds the fill.
    list->mBuffers[0] = SonorelBuffer{6, 25, room.data()};
    // A frame is 6 * 2 = 12 bytes, so 25 bytes hold two frames with one byte over: of the 100
    // frames asked for, 2 are made, in 24 bytes. The fills refused above have not harmed the
    // converter.
    frames = 100;
    EXPECT_EQ(AudioConverterFillComplexBuffer(c.ref, FrameFeeder::Proc, &feeder, &frames, list, nullptr), kErrNone);
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 24u);
}

TEST(AudioEncodeStages, DescriptionsAndLayoutsReadBack) {
    const AudioStreamBasicDescription in = PCM(48000, 6, 24, kSI);
    const AudioStreamBasicDescription out = Compressed(kSonorelFormatALaw, 8000, 1);
    Converter c;
    ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
    AudioStreamBasicDescription got{};
    UInt32 size = sizeof got;
    ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterCurrentInputStreamDescription, &size, &got), kErrNone);
    // The input description was complete when given, so it must come back byte for byte.
    EXPECT_EQ(std::memcmp(&got, &in, sizeof in), 0);
    ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterCurrentOutputStreamDescription, &size, &got), kErrNone);
    EXPECT_EQ(got.mFormatID, kSonorelFormatALaw);
    // The packet size was left at zero at creation; one channel of A-law makes it 1.
    EXPECT_EQ(got.mBytesPerPacket, 1u);
    AudioChannelLayout layout{};
    size = sizeof layout;
    // No layout has been set, so these are the ones the converter assumes from the channel counts:
    // the six-channel tag for the input and mono for the output.
    ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterInputChannelLayout, &size, &layout), kErrNone);
    EXPECT_EQ(layout.mChannelLayoutTag, (121u << 16) | 6);
    ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterOutputChannelLayout, &size, &layout), kErrNone);
    EXPECT_EQ(layout.mChannelLayoutTag, kSonorelChannelLayoutTag_Mono);
    // Starts at 1 so that the call has to clear it for the check to pass.
    Boolean writable = 1;
    EXPECT_EQ(SonorelConverterGetPropertyInfo(c.ref, kSonorelConverterCurrentOutputStreamDescription, &size, &writable),
              kErrNone);
    EXPECT_FALSE(writable);
    // The write fails with a status of its own, in keeping with the flag just read, even though
    // the value is the one already in force.
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterCurrentOutputStreamDescription, sizeof got, &got),
              kErrPropertyReadOnly);
}

// ffmpeg's framemd5 of an encode: the configuration's size and MD5, and each packet's (those of
// no bytes, which carry only side data, left out).
struct FramePackets {
    UInt32 cookieSize = 0;
    std::string cookieMD5;
    // Size in bytes and MD5 of each packet, in stream order.
    std::vector<std::pair<UInt32, std::string>> packets;
};

// Reads two kinds of line and passes over the rest. A line "#extradata 0, 5, <hash>" gives a
// configuration of 5 bytes; "0, 0, 0, 1024, 371, <hash>" gives a packet of 371 bytes, its size in
// field 4 and its hash in field 5.
FramePackets ReadFrameMD5(const std::string& path) {
    FramePackets f;
    std::istringstream in(ReadFileBytes(path));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cut(line);
        for (std::string field; std::getline(cut, field, ',');) {
            // The columns are padded with spaces, so each field is trimmed at both ends. A field
            // of nothing but spaces becomes empty; taking a substring at "not found" would throw.
            const size_t a = field.find_first_not_of(' '), b = field.find_last_not_of(' ');
            fields.push_back(a == std::string::npos ? "" : field.substr(a, b - a + 1));
        }
        // A search from the end limited to position 0 is a test for a prefix. The field counts are
        // checked first, so a short line is skipped and not indexed past its end.
        if (line.rfind("#extradata", 0) == 0 && fields.size() >= 3) {
            f.cookieSize = static_cast<UInt32>(std::stoul(fields[1]));
            f.cookieMD5 = fields[2];
        } else if (line.rfind("0,", 0) == 0 && fields.size() >= 6 && fields[4] != "0") {
            // An MD5 is 32 hex digits; whatever else the field holds is cut off.
            f.packets.emplace_back(static_cast<UInt32>(std::stoul(fields[4])), fields[5].substr(0, 32));
        }
    }
    return f;
}

// What an encode leaves behind: enough to compare the packets with a reference and to decode them
// again without the converter that made them.
struct Encoded {
    std::vector<uint8_t> bytes;
    // Offsets here are into `bytes` as a whole, not into the buffer of the fill that made the
    // packet.
    std::vector<SonorelStreamPacketDescription> packets;
    // Stays empty for a format that has no configuration.
    std::vector<uint8_t> cookie;
    AudioStreamBasicDescription format{};
    SonorelConverterPrimeInfo prime{};
};

// Encodes all of the feeder's frames, `chunk` packets per fill, with their descriptions.
VYStatus EncodeAll(SonorelConverterRef c, FrameFeeder& feeder, UInt32 chunk, Encoded& out) {
    // The largest packet size is asked first, because packets vary in size and the room must hold
    // `chunk` of them at their biggest.
    UInt32 largest = 0, size = sizeof largest;
    if (VYStatus err = AudioConverterGetProperty(c, kSonorelConverterPropertyMaximumOutputPacketSize, &size, &largest))
        return err;
    std::vector<uint8_t> room(static_cast<size_t>(chunk) * largest);
    std::vector<SonorelStreamPacketDescription> d(chunk);
    for (int guard = 0; guard < 100000; ++guard) {
        AudioBufferList list{1, {{2, static_cast<UInt32>(room.size()), room.data()}}};
        UInt32 packets = chunk;
        const VYStatus err = AudioConverterFillComplexBuffer(c, FrameFeeder::Proc, &feeder, &packets, &list, d.data());
        // Packets are stored before the status is looked at, as in `ConvertAll`, so an error does
        // not lose those already made.
        for (UInt32 i = 0; i < packets; ++i) {
            // The descriptions come from the converter under test. They are checked against the
            // bytes it reports, so that a wrong one fails the encode and does not send the copy
            // below out of the buffer.
            if (d[i].mStartOffset < 0 || d[i].mStartOffset + d[i].mDataByteSize > list.mBuffers[0].mDataByteSize)
                return kErrParam;
            SonorelStreamPacketDescription p = d[i];
            // Moved from the fill's buffer to the joined bytes. It is taken before the bytes are
            // added, while the current size is still the place where the packet will begin: after
            // packets of 300 and 200 bytes the next starts at 500.
            p.mStartOffset = static_cast<SInt64>(out.bytes.size());
            out.bytes.insert(out.bytes.end(), room.begin() + d[i].mStartOffset,
                             room.begin() + d[i].mStartOffset + d[i].mDataByteSize);
            out.packets.push_back(p);
        }
        if (err) return err;
        // Leaves the loop and not the function, since the configuration, format and priming are
        // still to be read.
        if (packets == 0) break;
    }
    size = 0;
    // The size is asked first and may be zero, in which case the cookie stays empty and
    // `DecodePackets` sets none.
    if (SonorelConverterGetPropertyInfo(c, kSonorelConverterCompressionMagicCookie, &size, nullptr) == kErrNone && size) {
        out.cookie.resize(size);
        AudioConverterGetProperty(c, kSonorelConverterCompressionMagicCookie, &size, out.cookie.data());
    }
    size = sizeof out.format;
    // The completed description, with the packet shape that decoding needs.
    AudioConverterGetProperty(c, kSonorelConverterCurrentOutputStreamDescription, &size, &out.format);
    size = sizeof out.prime;
    return AudioConverterGetProperty(c, kSonorelConverterPrimeInfo, &size, &out.prime);
}

// The packets decoded again by the host's decoders, as interleaved float.
std::vector<float> DecodePackets(const Encoded& e) {
    // The description read back after the encode serves as the input format. The output keeps its
    // rate and channels, so neither resampling nor mixing touches what is compared.
    AudioStreamBasicDescription in = e.format;
    const AudioStreamBasicDescription f32 = PCM(in.mSampleRate, in.mChannelsPerFrame, 32, kFL);
    Converter c;
    // An empty vector stands for a failure here and below; the callers' checks on length or SNR
    // then fail.
    if (AudioConverterNew(&in, &f32, &c.ref) != kErrNone) return {};
    // The frames of priming stay in the output. The AAC test measures the delay from them, and the
    // test of the output rate counts them in its length.
    const UInt32 method = kVYPrimingKept;
    AudioConverterSetProperty(c.ref, kSonorelConverterPrimeMethod, sizeof method, &method);
    if (!e.cookie.empty())
        AudioConverterSetProperty(c.ref, kSonorelConverterDecompressionMagicCookie,
                                  static_cast<UInt32>(e.cookie.size()), e.cookie.data());
    // Hands out one packet per call, each with its description, since packets of these formats
    // differ in size and cannot be told apart by length.
    struct Feed {
        const Encoded* e;
        size_t next = 0;
        static VYStatus Proc(SonorelConverterRef, UInt32* io, AudioBufferList* data,
                             SonorelStreamPacketDescription** descs, void* user) {
            auto* self = static_cast<Feed*>(user);
            // No packets and no error: the end of the stream.
            if (self->next == self->e->packets.size()) {
                *io = 0;
                return kErrNone;
            }
            const SonorelStreamPacketDescription& p = self->e->packets[self->next];
            // The converter reads the description after this procedure has returned, so it cannot
            // be an ordinary local. It holds good until the next call on this thread.
            static thread_local SonorelStreamPacketDescription one;
            one = p;
            // The data pointer below is already at the packet, so the offset kept in the joined
            // bytes must not be added a second time.
            one.mStartOffset = 0;
            data->mBuffers[0].mData = const_cast<uint8_t*>(self->e->bytes.data() + p.mStartOffset);
            data->mBuffers[0].mDataByteSize = p.mDataByteSize;
            *descs = &one;
            *io = 1;
            ++self->next;
            return kErrNone;
        }
    } feed{&e};
    // Room for 4096 frames of every channel; the byte size given to the list is four times the
    // number of floats.
    std::vector<float> out, room(4096 * in.mChannelsPerFrame);
    for (int guard = 0; guard < 100000; ++guard) {
        AudioBufferList list{1, {{in.mChannelsPerFrame, static_cast<UInt32>(room.size() * 4), room.data()}}};
        UInt32 frames = 4096;
        if (AudioConverterFillComplexBuffer(c.ref, Feed::Proc, &feed, &frames, &list, nullptr) != kErrNone) return {};
        // The count comes back in frames, hence the multiplication by the channels before copying
        // floats.
        out.insert(out.end(), room.begin(), room.begin() + frames * in.mChannelsPerFrame);
        if (frames == 0) break;
    }
    return out;
}

// The system's codec library encodes AAC, the lossless format and FLAC: the packets (and the
// configuration) must be those ffmpeg's own encoders make of the same frames, so any
// difference is ours (frame boundaries, the last frame, settings). The lossless ones decode
// back to the source; AAC's decode, through the host's decoder, is the source delayed by
// exactly the priming the converter reports.
TEST(AudioEncodeLibrary, PacketsEqualFfmpegsEncoders) {
    // One encode and the framemd5 file that it must match.
    struct Case {
        SonorelFormatID format;
        SonorelFormatFlags flags;
        const char* ref;
        UInt32 codecQuality;  // 'cdqu'; FLAC's high one is the library's compression level 8
    };
    // The two lossless formats carry the source's bit depth in their flags; AAC has none to carry.
    // FLAC appears twice, so that the quality setting is seen to change the library's level.
    static constexpr Case kCases[] = {
        {kSonorelFormatMPEG4AAC, 0, "aac", kSonorelConverterQuality_Medium},
        {kSonorelFormatLossless, kLosslessSourceBitDepth16, "alac", kSonorelConverterQuality_Medium},
        {kSonorelFormatFLAC, kLosslessSourceBitDepth16, "flac", kSonorelConverterQuality_Medium},
        {kSonorelFormatFLAC, kLosslessSourceBitDepth16, "flac8", kSonorelConverterQuality_High},
    };
    const AudioStreamBasicDescription in = PCM(48000, 2, 16, kSI | kBE);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.ref);
        FrameFeeder feeder;
        feeder.bytes = ReadBinaryFile(TestDataPath("/sound/encode/sweep48k.s16be"));
        feeder.frameBytes = 4;
        AudioStreamBasicDescription out = Compressed(k.format, 48000, 2);
        out.mFormatFlags = k.flags;
        Converter c;
        ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
        // AAC's packets depend on the bit rate, so it is set outright and not left to a default
        // that could drift away from the reference.
        if (k.format == kSonorelFormatMPEG4AAC) {
            const UInt32 rate = 128000;
            ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterEncodeBitRate, sizeof rate, &rate), kErrNone);
        }
        ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterCodecQuality, sizeof k.codecQuality, &k.codecQuality),
                  kErrNone);
        Encoded e;
        // Three packets per fill make the encode stop and resume many times, which must leave no
        // trace in the packets.
        ASSERT_EQ(EncodeAll(c.ref, feeder, 3, e), kErrNone);
        const FramePackets ref = ReadFrameMD5(TestDataPath("/sound/encode/sweep48k_", k.ref, ".framemd5"));
        // The library's configuration from the cookie, which is in the stored form: the lossless
        // format's 'alac' atom lacks its header, FLAC's STREAMINFO has its block header before it.
        std::vector<uint8_t> library = e.cookie;
        if (k.format == kSonorelFormatLossless) {
            // An atom header is a 32-bit big-endian size that counts its own 8 bytes, then the
            // type: a cookie of 28 bytes gives 36. Just the lowest size byte is filled in, which
            // holds for totals below 256.
            const uint8_t header[8] = {0, 0, 0, static_cast<uint8_t>(8 + e.cookie.size()), 'a', 'l', 'a', 'c'};
            library.insert(library.begin(), header, header + 8);
        } else if (k.format == kSonorelFormatFLAC) {
            // Guards the erase below, which would run past the end of a shorter cookie.
            ASSERT_GE(library.size(), 8u);
            library.erase(library.begin(), library.begin() + 8);
        }
        EXPECT_EQ(library.size(), ref.cookieSize);
        EXPECT_EQ(MD5::Hex(library.data(), library.size()), ref.cookieMD5);
        // Stops on a differing count, because the loop indexes both lists by the reference's
        // length.
        ASSERT_EQ(e.packets.size(), ref.packets.size());
        for (size_t i = 0; i < ref.packets.size(); ++i) {
            EXPECT_EQ(e.packets[i].mDataByteSize, ref.packets[i].first) << i;
            EXPECT_EQ(MD5::Hex(e.bytes.data() + e.packets[i].mStartOffset, e.packets[i].mDataByteSize),
                      ref.packets[i].second)
                << i;
        }

        const std::vector<float> decoded = DecodePackets(e);
        // The encode has used the source up; it is read once more to get the float copy.
        feeder.at = 0;
        Converter toFloat;
        const AudioStreamBasicDescription f32 = PCM(48000, 2, 32, kFL);
        ASSERT_EQ(AudioConverterNew(&in, &f32, &toFloat.ref), kErrNone);
        std::vector<std::vector<uint8_t>> source;
        ASSERT_EQ(ConvertAll(toFloat.ref, feeder, f32, 512, source, 8), kErrNone);
        const std::vector<float> original = ReadFloatsLE(source[0]);
        // Samples of 16 bits fit a float exactly, so the lossless decodes can be compared for
        // equality with no tolerance. The decode may run longer than the source, and the
        // comparison covers the source's length.
        if (k.format != kSonorelFormatMPEG4AAC) {
            EXPECT_EQ(e.prime.leadingFrames, 0u);
            ASSERT_GE(decoded.size(), original.size());
            EXPECT_TRUE(std::equal(original.begin(), original.end(), decoded.begin()));
            continue;
        }
        // The delay, measured: the lag at which the decode best matches the source.
        size_t best = 0;
        double bestSNR = -1e9;
        // The lag counts frames, hence the factor of two on the stereo floats. The range runs to
        // twice the 1024 frames expected, so a delay that is too long would be found as well.
        for (size_t lag = 0; lag <= 2048; lag += 1) {
            // Ends the search once the decode has too few floats left to cover the source at this
            // lag.
            if (decoded.size() < 2 * lag + original.size()) break;
            const std::vector<float> shifted(decoded.begin() + 2 * lag, decoded.begin() + 2 * lag + original.size());
            const double snr = SNR(original, shifted, 0, original.size());
            // The strict comparison keeps the smallest lag if two should match equally well.
            if (snr > bestSNR) bestSNR = snr, best = lag;
        }
        // The measured delay is held against the reported one and the reported one against the
        // fixed number, so a wrong report and a wrong encode can be told apart.
        EXPECT_EQ(best, e.prime.leadingFrames);
        EXPECT_EQ(e.prime.leadingFrames, 1024u);
        EXPECT_GE(bestSNR, 15.0);
    }
}

TEST(AudioEncodeLibrary, RatesAndChannelsTheEncoderCannotCodeAreRefusedAtCreation) {
    const AudioStreamBasicDescription in = PCM(44100, 2, 16, kSI | kBE);
    struct Case {
        const char* what;
        SonorelFormatID format;
        Float64 rate;
        UInt32 channels;
    };
    // The fractional rate lies just beside 44100, which AAC does code: the rate must not be cut to
    // a whole number before it is checked.
    static constexpr Case kCases[] = {
        {"AAC at 1234 Hz", kSonorelFormatMPEG4AAC, 1234, 2},
        {"AAC of 9 channels", kSonorelFormatMPEG4AAC, 44100, 9},
        {"AAC at a fractional rate", kSonorelFormatMPEG4AAC, 44100.5, 2},
        {"the lossless format of 9 channels", kSonorelFormatLossless, 44100, 9},
        {"FLAC of 9 channels", kSonorelFormatFLAC, 44100, 9},
        {"AMR at 16 kHz", kSonorelFormatAMR, 16000, 1},
        {"AMR in stereo", kSonorelFormatAMR, 8000, 2},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        const AudioStreamBasicDescription out = Compressed(k.format, k.rate, k.channels);
        SonorelConverterRef c = nullptr;
        EXPECT_EQ(AudioConverterNew(&in, &out, &c), kSonorelConverterErr_FormatNotSupported);
        // The pointer starts as null here, so this shows that a refusal hands out no converter.
        EXPECT_EQ(c, nullptr);
    }
    // What AAC codes: the rates the library lists.
    Converter c;
    const AudioStreamBasicDescription aac = Compressed(kSonorelFormatMPEG4AAC, 44100, 2);
    ASSERT_EQ(AudioConverterNew(&in, &aac, &c.ref), kErrNone);
    UInt32 size = 0;
    // The list's length depends on the encoder, so its byte size is asked first and the vector
    // made to fit.
    ASSERT_EQ(SonorelConverterGetPropertyInfo(c.ref, kSonorelConverterApplicableEncodeSampleRates, &size, nullptr), kErrNone);
    std::vector<SonorelValueRange> rates(size / sizeof(SonorelValueRange));
    ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterApplicableEncodeSampleRates, &size, rates.data()), kErrNone);
    ASSERT_FALSE(rates.empty());
    // Each rate is a range, and looking for one that begins at 44100 finds a rate listed singly.
    EXPECT_NE(std::find_if(rates.begin(), rates.end(), [](const SonorelValueRange& r) { return r.mMinimum == 44100; }),
              rates.end());
    // Ten bits per second is below anything the AAC encoder takes.
    const UInt32 tiny = 10;
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterEncodeBitRate, sizeof tiny, &tiny), kErrParam);
    // AMR codes its eight modes' rates and no other.
    Converter amr;
    const AudioStreamBasicDescription samr = Compressed(kSonorelFormatAMR, 8000, 1);
    // The input is 44.1 kHz stereo, so this creation also shows that AMR's one rate and single
    // channel limit the output and not the source, which can be resampled and mixed.
    ASSERT_EQ(AudioConverterNew(&in, &samr, &amr.ref), kErrNone);
    // 12000 lies between the modes of 10200 and 12200 bit/s; it is refused and not rounded to
    // either.
    const UInt32 between = 12000;
    EXPECT_EQ(AudioConverterSetProperty(amr.ref, kSonorelConverterEncodeBitRate, sizeof between, &between), kErrParam);
}

// AMR narrowband at each of its bit rates: the packets are those libopencore-amrnb makes of the
// same 16-bit frames (the last, short one filled out with silence), one 20 ms frame each;
// ffprobe reads each packet's size and frame type (the mode in its header byte) from them as a
// ".amr" file, and ffmpeg's decoder makes of them the source (two tones, swelling) delayed by
// the 63 frames measured for every mode, at the SNR measured for the mode (9.9 to 14.2 dB; the
// bounds sit 1 dB under).
TEST(AudioEncodeAMR, PacketsAreTheLibrarysOwnAndFfmpegDecodesThem) {
    // One bit rate with the codec mode it must select and what is expected of the result.
    struct Case {
        UInt32 bitRate;  // 0: the default
        int mode;
        UInt32 packetBytes;
        size_t droppedFrames;  // taken off the source's end
        double minimumSNR;
    };
    // The packet size follows from the rate: 12200 bit/s over 20 ms are 244 bits, or 31 bytes, and
    // the header byte makes 32. The last row leaves the rate at its default and shortens the
    // source to 4000 - 70 = 3930 frames, so the 25th packet holds 90 of them and 70 of silence.
    static constexpr Case kCases[] = {
        {4750, MR475, 13, 0, 8.9},    {5150, MR515, 14, 0, 10.0},  {5900, MR59, 16, 0, 11.5},
        {6700, MR67, 18, 0, 11.5},    {7400, MR74, 20, 0, 12.9},   {7950, MR795, 21, 0, 10.3},
        {10200, MR102, 27, 0, 13.2},  {12200, MR122, 32, 0, 10.5}, {0, MR122, 32, 70, 10.5},
    };
    const std::vector<uint8_t> source = ReadBinaryFile(TestDataPath("/sound/encode/voice8k.s16be"));
    // 8000 bytes are 4000 frames, half a second and exactly 25 packets.
    ASSERT_EQ(source.size(), 8000u);
    const AudioStreamBasicDescription in = PCM(8000, 1, 16, kSI | kBE);
    ScopedTempDir dir;
    for (const Case& k : kCases) {
        SCOPED_TRACE(testing::Message() << k.bitRate << " bit/s, " << k.droppedFrames << " frames dropped");
        FrameFeeder feeder;
        feeder.bytes.assign(source.begin(), source.end() - static_cast<ptrdiff_t>(2 * k.droppedFrames));
        feeder.frameBytes = 2;
        const size_t frames = feeder.bytes.size() / 2;
        const AudioStreamBasicDescription out = Compressed(kSonorelFormatAMR, 8000, 1);
        Converter c;
        ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
        // A rate of 0 in the table means that the property is not set, so the read-back below
        // shows the default.
        if (k.bitRate) {
            ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterEncodeBitRate, sizeof k.bitRate, &k.bitRate),
                      kErrNone);
        }
        UInt32 rate = 0, size = sizeof rate;
        ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterEncodeBitRate, &size, &rate), kErrNone);
        EXPECT_EQ(rate, k.bitRate ? k.bitRate : 12200u);
        Encoded e;
        ASSERT_EQ(EncodeAll(c.ref, feeder, 3, e), kErrNone);
        // 160 frames at 8 kHz are the 20 ms of one packet.
        EXPECT_EQ(e.format.mFramesPerPacket, 160u);
        EXPECT_EQ(e.prime.leadingFrames, 0u);

        // The library's own packets of the same samples.
        std::vector<std::vector<uint8_t>> library;
        // A new encoder for each case, because the codec carries its state from one frame to the
        // next. The argument turns discontinuous transmission off, so silence is coded as speech
        // frames too.
        void* state = Encoder_Interface_init(0);
        ASSERT_NE(state, nullptr);
        for (size_t at = 0; at < frames; at += 160) {
            // Zeroed on each round, so the last frame's missing samples are silence, just as the
            // converter has to supply them.
            short speech[160] = {};
            for (size_t i = 0; i < 160 && at + i < frames; ++i)
                speech[i] = static_cast<short>(LoadBE16(feeder.bytes.data() + 2 * (at + i)));
            unsigned char packet[64];
            const int n = Encoder_Interface_Encode(state, static_cast<Mode>(k.mode), speech, packet, 0);
            // A negative return becomes an empty packet. The size comparison below then fails
            // cleanly, where the raw value would give a backward range.
            library.emplace_back(packet, packet + std::max(n, 0));
        }
        // Closed before the assertions, which would return from the test and leave it open.
        Encoder_Interface_exit(state);
        ASSERT_EQ(e.packets.size(), library.size());
        for (size_t i = 0; i < library.size(); ++i) {
            ASSERT_EQ(e.packets[i].mDataByteSize, library[i].size()) << i;
            EXPECT_TRUE(std::equal(library[i].begin(), library[i].end(), e.bytes.begin() + e.packets[i].mStartOffset))
                << i;
        }

        // ffprobe's and ffmpeg's reading of them.
        const std::string path = dir.Join("voice.amr");
        // The file form is this mark followed by the packets with nothing between them: each one's
        // header byte tells its mode and, through that, its length.
        std::string file = "#!AMR\n";
        file.append(e.bytes.begin(), e.bytes.end());
        ASSERT_TRUE(WriteFileBytes(path, file));
        const ToolRun probe = RunCommand("ffprobe -v error -show_streams -show_packets -show_data -of json " +
                                         ShellQuoted(path) + " 2>/dev/null");
        // A tool that is absent fails the test here as well, since the shell's status is then not
        // zero.
        ASSERT_EQ(probe.status, 0);
        const JsonValue json = ParseJson(probe.out);
        EXPECT_EQ(json["streams"][0]["codec_name"].asString(), "amr_nb");
        EXPECT_EQ(json["streams"][0]["sample_rate"].asInt(), 8000);
        EXPECT_EQ(json["streams"][0]["channels"].asInt(), 1);
        const JsonValue& packets = json["packets"];
        // ffprobe finds the packets by itself from the header bytes, so an equal count means that
        // each header agrees with the length of its packet.
        ASSERT_EQ(packets.size(), e.packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(static_cast<UInt32>(packets[i]["size"].asInt()), k.packetBytes) << i;
            EXPECT_EQ(packets[i]["duration"].asInt(), 160) << i;
            // The dump's first line: "00000000: 3c48 ...", the header byte first.
            const std::string& data = packets[i]["data"].asString();
            const size_t colon = data.find(": ");
            ASSERT_NE(colon, std::string::npos);
            // The two hex digits right behind the colon are the packet's first byte.
            const int header = std::stoi(data.substr(colon + 2, 2), nullptr, 16);
            // The frame type sits in the four bits above the lowest three: 0x3c is 60, and 60 >> 3
            // = 7, the mode of 12.2 kbit/s.
            EXPECT_EQ((header >> 3) & 15, k.mode) << i;
        }
        const ToolRun decode =
            RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f s16le -c:a pcm_s16le - 2>/dev/null");
        ASSERT_EQ(decode.status, 0);
        // Two bytes for each of 160 frames per packet, the filled-up tail included.
        ASSERT_EQ(decode.out.size(), 2 * 160 * e.packets.size());
        std::vector<float> original(frames), decoded(decode.out.size() / 2);
        // Both sides are brought to the same float scale; they differ in byte order, as the source
        // is big-endian and ffmpeg was asked for little-endian.
        for (size_t i = 0; i < frames; ++i)
            original[i] = static_cast<int16_t>(LoadBE16(feeder.bytes.data() + 2 * i)) / 32768.0f;
        for (size_t i = 0; i < decoded.size(); ++i)
            decoded[i] = static_cast<int16_t>(LoadLE16(reinterpret_cast<const uint8_t*>(decode.out.data()) + 2 * i)) /
                         32768.0f;
        // The lag at which the decode best matches the source (its first 20 ms, the codec's start,
        // left out): the codec's own delay, the same whatever the mode.
        const std::vector<float> reference(original.begin() + 160, original.begin() + frames - 160);
        ptrdiff_t best = 0;
        double bestSNR = -1e9;
        // The reference leaves out 160 frames at either end. At the greatest lag the stretch of
        // the decode therefore ends at frames - 160 + 100, which still lies inside it.
        for (ptrdiff_t lag = 0; lag <= 100; ++lag) {
            const auto from = decoded.begin() + 160 + lag;
            const std::vector<float> shifted(from, from + static_cast<ptrdiff_t>(reference.size()));
            const double snr = SNR(reference, shifted, 0, reference.size());
            if (snr > bestSNR) bestSNR = snr, best = lag;
        }
        // The table's rates share this one delay, so a shift by even a single frame shows up in
        // any of them.
        EXPECT_EQ(best, 63);
        EXPECT_GE(bestSNR, k.minimumSNR);
    }
}

// 'ajsr': the output rate changed after creation, or left to the encoder (0, read back as 0).
TEST(AudioEncodeSettings, OutputRateChangesOrIsLeftToTheEncoder) {
    // Input, creation and new rate go in. The status, the rate in the output description and the
    // rate the property reports are what must come out.
    struct Case {
        const char* what;
        SonorelFormatID format;
        Float64 input, created, set;
        VYStatus status;
        Float64 coded, readBack;
    };
    // Setting 0 hands the choice over, and the two rates then part: the description shows the rate
    // in use, the property still reads 0. AAC picks 48000 for an input of 50000. A refused rate
    // leaves both at the value from creation.
    static constexpr Case kCases[] = {
        {"mu-law, the input's rate", kSonorelFormatULaw, 48000, 8000, 0, kErrNone, 48000, 0},
        {"AAC, its rate nearest the input's", kSonorelFormatMPEG4AAC, 50000, 44100, 0, kErrNone, 48000, 0},
        {"AAC, a rate it codes", kSonorelFormatMPEG4AAC, 48000, 48000, 32000, kErrNone, 32000, 32000},
        {"AAC, a rate it cannot code", kSonorelFormatMPEG4AAC, 48000, 44100, 1234, kSonorelConverterErr_FormatNotSupported,
         44100, 44100},
        {"a negative rate", kSonorelFormatULaw, 48000, 8000, -8000, kErrParam, 8000, 8000},
        {"not a number", kSonorelFormatULaw, 48000, 8000, NAN, kErrParam, 8000, 8000},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        const AudioStreamBasicDescription in = PCM(k.input, 2, 16, kSI | kBE);
        const AudioStreamBasicDescription out = Compressed(k.format, k.created, 2);
        Converter c;
        ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
        EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterOutputSampleRate, sizeof k.set, &k.set), k.status);
        AudioStreamBasicDescription now{};
        UInt32 size = sizeof now;
        ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterCurrentOutputStreamDescription, &size, &now), kErrNone);
        EXPECT_EQ(now.mSampleRate, k.coded);
        // Starts at -1, so that a call that writes nothing cannot pass for the 0 some rows expect.
        Float64 rate = -1;
        size = sizeof rate;
        ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterOutputSampleRate, &size, &rate), kErrNone);
        EXPECT_EQ(rate, k.readBack);
        // Four bytes are half a Float64; the size is refused whatever the value.
        EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterOutputSampleRate, 4, &k.set), kErrParam);
    }
    // AAC set to 32 kHz after creation at 48: its configuration and its packets are of the new rate.
    FrameFeeder feeder;
    feeder.bytes = ReadBinaryFile(TestDataPath("/sound/encode/sweep48k.s16be"));
    feeder.frameBytes = 4;
    const AudioStreamBasicDescription in = PCM(48000, 2, 16, kSI | kBE);
    const AudioStreamBasicDescription out = Compressed(kSonorelFormatMPEG4AAC, 48000, 2);
    Converter c;
    ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
    const Float64 rate = 32000;
    // Set before the first fill, so the whole encode, configuration included, is made at the new
    // rate.
    ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterOutputSampleRate, sizeof rate, &rate), kErrNone);
    Encoded e;
    ASSERT_EQ(EncodeAll(c.ref, feeder, 4, e), kErrNone);
    EXPECT_EQ(e.format.mSampleRate, 32000.0);
    const std::vector<float> decoded = DecodePackets(e);
    // 0.2 s at 32 kHz behind the priming, within the last packet's frames.
    const double frames = static_cast<double>(decoded.size()) / 2;
    // 0.2 s at 32 kHz are 6400 frames. `DecodePackets` keeps the priming, so it is added to both
    // bounds; the upper one allows two more packets of 1024 frames for the filled-up end.
    EXPECT_GE(frames, 6400.0 + e.prime.leadingFrames);
    EXPECT_LE(frames, 6400.0 + e.prime.leadingFrames + 1024 * 2);
}

// The settings of a stage's dictionary as (key, the value in force), by converter name.
std::vector<std::pair<std::string, std::string>> ReadSettings(BKArrayRef settings) {
    std::vector<std::pair<std::string, std::string>> out;
    // Anything that is not a string comes out as an empty text, so a wrong type shows as a
    // differing row.
    auto text = [](BKTypeRef s) {
        char buffer[64] = "";
        if (BKGetTypeID(s) == BKStringGetTypeID())
            BKStringGetCString(static_cast<BKStringRef>(s), buffer, sizeof buffer, kBKStringEncodingUTF8);
        return std::string(buffer);
    };
    // The key made for the lookup is released here; the value still belongs to the dictionary and
    // must not be.
    auto get = [](BKTypeRef dict, const char* key) {
        BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
        BKTypeRef v = BKDictionaryGetValue(static_cast<BKDictionaryRef>(dict), k);
        BKRelease(k);
        return v;
    };
    for (BKIndex i = 0; i < BKArrayGetCount(settings); ++i) {
        BKTypeRef stage = BKArrayGetValueAtIndex(settings, i);
        const std::string converter = text(get(stage, "converter"));
        auto parameters = static_cast<BKArrayRef>(get(stage, "parameters"));
        for (BKIndex j = 0; j < BKArrayGetCount(parameters); ++j) {
            BKTypeRef p = BKArrayGetValueAtIndex(parameters, j);
            SInt32 index = -1;
            // The current value is an index into the available values and not the setting itself.
            BKNumberGetValue(static_cast<BKNumberRef>(get(p, "current value")), kBKNumberSInt32Type, &index);
            out.emplace_back(converter + "/" + text(get(p, "key")),
                             text(BKArrayGetValueAtIndex(static_cast<BKArrayRef>(get(p, "available values")), index)));
        }
    }
    return out;
}

// A copy of the settings in which the parameter `key` of every stage picks entry `index` (and,
// when `entry` is given, that entry is first replaced by it).
BKArrayRef EditSettings(BKArrayRef settings, const char* converter, const char* key, SInt32 index,
                        const char* entry = nullptr) {
    // The caller owns the copy and releases it.
    BKMutableArrayRef copy = BKArrayCreateMutable(nullptr, 0);
    auto str = [](const char* t) { return BKStringCreateWithCString(nullptr, t, kBKStringEncodingUTF8); };
    // The strings are made once for the whole walk and released together at the end.
    BKStringRef kConverter = str("converter"), kParameters = str("parameters"), kKey = str("key"),
                kCurrent = str("current value"), kValues = str("available values"), wantedConverter = str(converter),
                wantedKey = str(key);
    for (BKIndex i = 0; i < BKArrayGetCount(settings); ++i) {
        auto stage = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(settings, i));
        // Copies are made level by level, from the stage down to the list of values, so the
        // settings passed in stay as they were and can serve for further edits.
        BKMutableDictionaryRef s = BKDictionaryCreateMutableCopy(nullptr, 0, stage);
        if (BKEqual(BKDictionaryGetValue(stage, kConverter), wantedConverter)) {
            auto parameters = static_cast<BKArrayRef>(BKDictionaryGetValue(stage, kParameters));
            BKMutableArrayRef ps = BKArrayCreateMutable(nullptr, 0);
            for (BKIndex j = 0; j < BKArrayGetCount(parameters); ++j) {
                auto p = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(parameters, j));
                BKMutableDictionaryRef edited = BKDictionaryCreateMutableCopy(nullptr, 0, p);
                if (BKEqual(BKDictionaryGetValue(p, kKey), wantedKey)) {
                    // The index is written as it is, in or out of range, which lets a test ask for
                    // entry 99 and see it refused.
                    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &index);
                    BKDictionarySetValue(edited, kCurrent, n);
                    BKRelease(n);
                    // A replaced entry needs an index inside the list, as it is set in place. The
                    // values are copied first, for the list in `p` is shared with the original
                    // settings.
                    if (entry) {
                        BKMutableArrayRef values = BKArrayCreateMutableCopy(
                            nullptr, 0, static_cast<BKArrayRef>(BKDictionaryGetValue(p, kValues)));
                        BKStringRef e = str(entry);
                        BKArraySetValueAtIndex(values, index, e);
                        BKDictionarySetValue(edited, kValues, values);
                        BKRelease(e);
                        BKRelease(values);
                    }
                }
                // Parameters with another key are carried over too, and so are the other stages
                // below: the result is a full set of settings with one thing changed.
                BKArrayAppendValue(ps, edited);
                BKRelease(edited);
            }
            BKDictionarySetValue(s, kParameters, ps);
            BKRelease(ps);
        }
        BKArrayAppendValue(copy, s);
        BKRelease(s);
    }
    for (BKTypeRef t : {kConverter, kParameters, kKey, kCurrent, kValues, wantedConverter, wantedKey})
        BKRelease(t);
    return copy;
}

// The property hands out a reference that the caller releases; the tests do so for each array they
// get.
BKArrayRef GetSettings(SonorelConverterRef c) {
    BKArrayRef settings = nullptr;
    UInt32 size = sizeof settings;
    EXPECT_EQ(AudioConverterGetProperty(c, kSonorelConverterSettings, &size, &settings), kErrNone);
    return settings;
}

// 'acps': the resampler's and the encoder's parameters, read, changed and put back, and what a
// client may hand in instead of them.
TEST(AudioEncodeSettings, StageSettingsReadAndApply) {
    // 48 kHz to AAC at 44.1 kHz needs both a resampler and an encoder, so two stages are listed.
    // Bit rates read in kbit/s.
    const AudioStreamBasicDescription in = PCM(48000, 2, 16, kSI | kBE);
    const AudioStreamBasicDescription aac = Compressed(kSonorelFormatMPEG4AAC, 44100, 2);
    Converter c;
    ASSERT_EQ(AudioConverterNew(&in, &aac, &c.ref), kErrNone);
    BKArrayRef settings = GetSettings(c.ref);
    ASSERT_NE(settings, nullptr);
    using Row = std::pair<std::string, std::string>;
    EXPECT_EQ(ReadSettings(settings), (std::vector<Row>{{"SampleRateConverter/Quality", "High"},
                                                         {"CodecConverter/Bit Rate", "128"}}));
    // The entry picked: 64 kbit/s is the tenth of AAC's rates, the medium converter the third.
    BKArrayRef slower = EditSettings(settings, "CodecConverter", "Bit Rate", 9);
    // Edited from `slower`, so this one array carries the new bit rate as well as the new quality.
    BKArrayRef both = EditSettings(slower, "SampleRateConverter", "Quality", 2);
    // The property's value is the reference itself, so its address and the size of a pointer are
    // passed.
    ASSERT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterSettings, sizeof both, &both), kErrNone);
    UInt32 bitRate = 0, quality = 0, size = 4;
    // The change is checked through the single properties first, then through the settings read
    // again: both are views of the same state.
    ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterEncodeBitRate, &size, &bitRate), kErrNone);
    EXPECT_EQ(bitRate, 64000u);
    ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterSampleRateConverterQuality, &size, &quality), kErrNone);
    EXPECT_EQ(quality, kSonorelConverterQuality_Medium);
    BKArrayRef now = GetSettings(c.ref);
    EXPECT_EQ(ReadSettings(now), (std::vector<Row>{{"SampleRateConverter/Quality", "Medium"},
                                                    {"CodecConverter/Bit Rate", "64"}}));

    // Refused whole, nothing changed: an index outside the list, a value that is not ours, an
    // array that is not one of dictionaries, a wrong size, none at all.
    BKArrayRef outside = EditSettings(both, "CodecConverter", "Bit Rate", 99);
    // The index is valid, but the entry there no longer equals the converter's own, so the
    // settings are not a list it gave out.
    BKArrayRef foreign = EditSettings(both, "CodecConverter", "Bit Rate", 0, "100");
    // A valid change of quality goes with the foreign bit rate. The resampler's stage comes first
    // in the array, so applying stage by stage would have changed the quality before the refusal.
    BKArrayRef alsoQuality = EditSettings(foreign, "SampleRateConverter", "Quality", 0);
    BKStringRef notArray = BKStringCreateWithCString(nullptr, "High", kBKStringEncodingUTF8);
    const BKTypeRef strings[] = {notArray};
    BKArrayRef ofStrings = BKArrayCreate(nullptr, strings, 1);
    BKArrayRef none = nullptr;
    for (BKTypeRef bad : {static_cast<BKTypeRef>(outside), static_cast<BKTypeRef>(alsoQuality),
                          static_cast<BKTypeRef>(notArray), static_cast<BKTypeRef>(ofStrings),
                          static_cast<BKTypeRef>(none)})
        EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterSettings, sizeof bad, &bad), kErrParam);
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterSettings, 2, &both), kErrParam);
    BKArrayRef after = GetSettings(c.ref);
    // Compared as text with the state before the refused calls, which shows that none of them was
    // applied in part.
    EXPECT_EQ(ReadSettings(after), ReadSettings(now));

    // AMR's bit rates are its eight modes'; the first is 4.75 kbit/s.
    {
        // Input and output share rate and channel count, so the encoder is the one stage listed.
        const AudioStreamBasicDescription mono8k = PCM(8000, 1, 16, kSI | kBE);
        const AudioStreamBasicDescription amr = Compressed(kSonorelFormatAMR, 8000, 1);
        Converter a;
        ASSERT_EQ(AudioConverterNew(&mono8k, &amr, &a.ref), kErrNone);
        BKArrayRef amrSettings = GetSettings(a.ref);
        EXPECT_EQ(ReadSettings(amrSettings), (std::vector<Row>{{"CodecConverter/Bit Rate", "12.200"}}));
        BKArrayRef lowest = EditSettings(amrSettings, "CodecConverter", "Bit Rate", 0);
        ASSERT_EQ(AudioConverterSetProperty(a.ref, kSonorelConverterSettings, sizeof lowest, &lowest), kErrNone);
        ASSERT_EQ(AudioConverterGetProperty(a.ref, kSonorelConverterEncodeBitRate, &size, &bitRate), kErrNone);
        EXPECT_EQ(bitRate, 4750u);
        BKRelease(lowest);
        BKRelease(amrSettings);
    }

    // An unknown stage or parameter is passed over; a PCM output at the input's rate has no stage.
    BKArrayRef unknown = nullptr;
    {
        BKMutableArrayRef list = BKArrayCreateMutable(nullptr, 0);
        // The first stage has an unknown name; the second is a known one with an unknown
        // parameter. Its index of 99 would be refused for a parameter the converter knows, so
        // acceptance shows that it was passed over.
        for (const char* converter : {"ChannelMixer", "CodecConverter"}) {
            BKMutableDictionaryRef stage = BKDictionaryCreateMutable(nullptr, 0);
            BKMutableDictionaryRef p = BKDictionaryCreateMutable(nullptr, 0);
            BKMutableArrayRef ps = BKArrayCreateMutable(nullptr, 0);
            auto str = [](const char* t) { return BKStringCreateWithCString(nullptr, t, kBKStringEncodingUTF8); };
            const SInt32 far = 99;
            BKTypeRef kv[][2] = {{str("converter"), str(converter)}, {str("key"), str("Loudness")},
                                 {str("current value"), BKNumberCreate(nullptr, kBKNumberSInt32Type, &far)},
                                 {str("parameters"), ps}};
            BKDictionarySetValue(stage, kv[0][0], kv[0][1]);
            BKDictionarySetValue(p, kv[1][0], kv[1][1]);
            BKDictionarySetValue(p, kv[2][0], kv[2][1]);
            BKArrayAppendValue(ps, p);
            BKDictionarySetValue(stage, kv[3][0], kv[3][1]);
            BKArrayAppendValue(list, stage);
            // The pairs' keys and the three values made inside the table are released. The fourth
            // value is `ps`, which has its own release below; one through the table as well would
            // be one too many.
            for (auto& pair : kv)
                BKRelease(pair[0]);
            BKRelease(kv[0][1]);
            BKRelease(kv[1][1]);
            BKRelease(kv[2][1]);
            BKRelease(ps);
            BKRelease(p);
            BKRelease(stage);
        }
        // The list is kept for the calls below and released with the others at the end of the
        // test.
        unknown = list;
    }
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterSettings, sizeof unknown, &unknown), kErrNone);
    const AudioStreamBasicDescription s16 = PCM(48000, 2, 16, kSI);
    Converter plain;
    ASSERT_EQ(AudioConverterNew(&in, &s16, &plain.ref), kErrNone);
    BKArrayRef empty = GetSettings(plain.ref);
    EXPECT_EQ(BKArrayGetCount(empty), 0);
    // Settings meant for stages that this converter lacks are accepted and have no effect, like
    // the unknown ones above.
    EXPECT_EQ(AudioConverterSetProperty(plain.ref, kSonorelConverterSettings, sizeof both, &both), kErrNone);

    // FLAC's effort, and the lossless format's, as the codec quality.
    const AudioStreamBasicDescription flac = Compressed(kSonorelFormatFLAC, 48000, 2);
    Converter f;
    ASSERT_EQ(AudioConverterNew(&in, &flac, &f.ref), kErrNone);
    BKArrayRef fs = GetSettings(f.ref);
    EXPECT_EQ(ReadSettings(fs), (std::vector<Row>{{"CodecConverter/Quality", "Better"}}));
    // The third entry of the list is the one that the codec quality property reports as high.
    BKArrayRef best = EditSettings(fs, "CodecConverter", "Quality", 2);
    ASSERT_EQ(AudioConverterSetProperty(f.ref, kSonorelConverterSettings, sizeof best, &best), kErrNone);
    ASSERT_EQ(AudioConverterGetProperty(f.ref, kSonorelConverterCodecQuality, &size, &quality), kErrNone);
    EXPECT_EQ(quality, kSonorelConverterQuality_High);

    // The arrays and the string made in this test's outer scope. The AMR settings were released in
    // their own block, and `none` is null and so left out.
    for (BKTypeRef t : {static_cast<BKTypeRef>(settings), static_cast<BKTypeRef>(slower),
                        static_cast<BKTypeRef>(both), static_cast<BKTypeRef>(now), static_cast<BKTypeRef>(outside),
                        static_cast<BKTypeRef>(foreign), static_cast<BKTypeRef>(alsoQuality),
                        static_cast<BKTypeRef>(notArray), static_cast<BKTypeRef>(ofStrings),
                        static_cast<BKTypeRef>(after), static_cast<BKTypeRef>(unknown), static_cast<BKTypeRef>(empty),
                        static_cast<BKTypeRef>(fs), static_cast<BKTypeRef>(best)})
        BKRelease(t);
}

}  // namespace
