// PureVoice through the audio converter: the host's bridge to the format's sound compressor
// against the compressor driven itself, the converter's decode of the packets through the
// decompressor, and ffmpeg's QCELP decoder of the same packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/core/endian.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/settings/settings.h"
#include "host/sound/audio_converter.h"
#include "host/sound/sound_preferences.h"
#include "tests/support/purevoice_stream.h"
#include "tests/support/qcp_files.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tests/support/signal_compare.h"

namespace {

AudioStreamBasicDescription PCM(Float64 rate, UInt32 bits, SonorelFormatFlags flags) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = flags | kSonorelFormatFlagIsPacked;
    f.mChannelsPerFrame = 1;
    f.mBitsPerChannel = bits;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = f.mBytesPerPacket = bits / 8;
    return f;
}

AudioStreamBasicDescription PureVoice(Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatPureVoice;
    f.mChannelsPerFrame = channels;
    return f;
}

struct Converter {
    SonorelConverterRef ref = nullptr;
    ~Converter() { AudioConverterDispose(ref); }
};

// Hands out packets of one size, `perCall` at a time.
struct Feeder {
    std::vector<uint8_t> bytes;
    UInt32 packetBytes = 1;
    UInt32 perCall = 700;
    size_t at = 0;

    static VYStatus Proc(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* data,
                         SonorelStreamPacketDescription** descs, void* user) {
        auto* self = static_cast<Feeder*>(user);
        const size_t left = (self->bytes.size() - self->at) / self->packetBytes;
        const UInt32 n = static_cast<UInt32>(std::min<size_t>({left, *ioPackets, self->perCall}));
        data->mBuffers[0].mData = self->bytes.data() + self->at;
        data->mBuffers[0].mDataByteSize = n * self->packetBytes;
        self->at += static_cast<size_t>(n) * self->packetBytes;
        *ioPackets = n;
        if (descs) *descs = nullptr;
        return kErrNone;
    }
};

// Everything the converter makes of the feeder's packets, `chunk` output packets a fill.
VYStatus ConvertAll(SonorelConverterRef c, Feeder& feeder, UInt32 chunk, UInt32 packetBytes,
                    std::vector<uint8_t>& out) {
    out.clear();
    std::vector<uint8_t> room(static_cast<size_t>(chunk) * packetBytes);
    for (int guard = 0; guard < 100000; ++guard) {
        AudioBufferList list{1, {{1, static_cast<UInt32>(room.size()), room.data()}}};
        UInt32 packets = chunk;
        const VYStatus err = AudioConverterFillComplexBuffer(c, Feeder::Proc, &feeder, &packets, &list, nullptr);
        out.insert(out.end(), room.begin(), room.begin() + list.mBuffers[0].mDataByteSize);
        if (err) return err;
        if (packets == 0) return kErrNone;
    }
    return kErrParam;
}


constexpr SonorelFormatFlags kSI = kSonorelFormatFlagIsSignedInteger, kBE = kSonorelFormatFlagIsBigEndian,
                             kFL = kSonorelFormatFlagIsFloat;

// PureVoice ('Qclp') through the format's sound compressor: the packets are those the compressor
// makes when it is handed the same 16-bit samples itself (the end filled out with silence to the
// packets that cover every frame), each one full-rate packet of 35 bytes for 160 frames (the
// compressor's format without a saved preference); the configuration is the compressor's own
// description of its stream, with which the converter decodes them again through the format's
// decompressor, and ffmpeg's QCELP decoder reads the same packets: both decode them with no delay,
// at 6.7 dB (ours) and 5.1 dB (ffmpeg's) SNR against the source and 12.1 dB against each other
// (a speech coder keeps the sound rather than the wave; the bounds sit 1 dB under).
TEST(PureVoiceEncoding, PacketsAreTheCompressorsOwnAndDecodeCloseToTheSource) {
    Str255 preference = "\x11PureVoice Options";
    VYRemoveUserDefault(VYSoundPreferenceKey(FourCC("Qclp"), preference).c_str());
    std::vector<uint8_t> speech;
    {
        const std::vector<uint8_t> le = ReadBinaryFile(TestDataPath("/purevoice/speech.s16"));
        for (size_t i = 0; i + 1 < le.size(); i += 2)
            speech.insert(speech.end(), {le[i + 1], le[i]});
    }
    const AudioStreamBasicDescription in = PCM(8000, 16, kSI | kBE);
    for (size_t dropped : {size_t{0}, size_t{37}}) {
        SCOPED_TRACE(testing::Message() << dropped << " frames dropped");
        Feeder feeder;
        feeder.bytes.assign(speech.begin(), speech.end() - static_cast<ptrdiff_t>(2 * dropped));
        feeder.packetBytes = 2;
        const size_t frames = feeder.bytes.size() / 2;
        const size_t packets = (frames + 159) / 160;
        const AudioStreamBasicDescription out = PureVoice(8000, 1);
        Converter c;
        ASSERT_EQ(AudioConverterNew(&in, &out, &c.ref), kErrNone);
        AudioStreamBasicDescription made{};
        UInt32 size = sizeof made;
        ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterCurrentOutputStreamDescription, &size, &made),
                  kErrNone);
        EXPECT_EQ(made.mFramesPerPacket, 160u);
        EXPECT_EQ(made.mBytesPerPacket, 35u);
        std::vector<uint8_t> ours;
        ASSERT_EQ(ConvertAll(c.ref, feeder, 7, 35, ours), kErrNone);
        ASSERT_EQ(ours.size(), packets * 35);
        for (size_t i = 0; i < ours.size(); i += 35)
            ASSERT_EQ(ours[i], 4) << "packet " << i / 35 << " is not full rate";
        // The silence the end was filled out with is the stream's trailing frames.
        SonorelConverterPrimeInfo prime{9, 9};
        size = sizeof prime;
        ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterPrimeInfo, &size, &prime), kErrNone);
        EXPECT_EQ(prime.leadingFrames, 0u);
        EXPECT_EQ(prime.trailingFrames, packets * 160 - frames);
        // After a reset the stream starts over: the same packets again.
        ASSERT_EQ(SonorelConverterReset(c.ref), kErrNone);
        feeder.at = 0;
        std::vector<uint8_t> again;
        ASSERT_EQ(ConvertAll(c.ref, feeder, 50, 35, again), kErrNone);
        EXPECT_TRUE(again == ours);
        size = 0;
        ASSERT_EQ(SonorelConverterGetPropertyInfo(c.ref, kSonorelConverterCompressionMagicCookie, &size, nullptr),
                  kErrNone);
        std::vector<uint8_t> cookie(size);
        ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterCompressionMagicCookie, &size, cookie.data()),
                  kErrNone);
        const uint8_t atoms[40] = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'Q', 'c', 'l', 'p', 0, 0, 0, 20, 'Q', 'c', 'l', 'p',
                                   0, 0, 0, 12, 'F', 'c', 'l', 'p', 0, 0, 0, 0,   0, 0, 0, 8,   0, 0, 0, 0};
        EXPECT_TRUE(cookie == std::vector<uint8_t>(atoms, atoms + 40));

        // The compressor itself, handed the samples and the silence after them in one record.
        std::vector<uint8_t> padded = feeder.bytes;
        padded.resize(2 * (packets + 1) * 160, 0);
        ComponentInstance scom = OpenDefaultComponent(kSoundCompressorComponentType, kSonorelFormatPureVoice);
        ASSERT_NE(scom, nullptr);
        ScriptedSource script;
        script.records.push_back(SoundRecord(FourCC("twos"), 1, static_cast<SInt32>(padded.size() / 2),
                                             padded.data(), static_cast<SInt32>(padded.size()), 8000));
        ASSERT_EQ(SoundComponentSetSource(scom, nullptr, script.Open()), kErrNone);
        SoundComponentData want{0, kSonorelFormatPureVoice, 1, 16, 8000u << 16, 0, nullptr, 0};
        SoundComponentData* actual = nullptr;
        ASSERT_EQ(SoundComponentSetOutput(scom, &want, &actual), kErrNone);
        std::vector<uint8_t> theirs;
        for (int guard = 0; guard < 1000; ++guard) {
            SoundComponentData* got = nullptr;
            if (SoundComponentGetSourceData(scom, &got) != kErrNone || !got || got->sampleCount <= 0) break;
            theirs.insert(theirs.end(), got->buffer, got->buffer + got->sampleCount / 160 * 35);
        }
        CloseComponent(scom);
        ASSERT_GE(theirs.size(), ours.size());
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin()));

        // Decoded again by the converter (the format's decompressor, configured by the cookie).
        AudioStreamBasicDescription stored = made;
        const AudioStreamBasicDescription f32 = PCM(8000, 32, kFL);
        Converter dec;
        ASSERT_EQ(AudioConverterNew(&stored, &f32, &dec.ref), kErrNone);
        ASSERT_EQ(AudioConverterSetProperty(dec.ref, kSonorelConverterDecompressionMagicCookie,
                                            static_cast<UInt32>(cookie.size()), cookie.data()),
                  kErrNone);
        Feeder packetFeeder;
        packetFeeder.bytes = ours;
        packetFeeder.packetBytes = 35;
        packetFeeder.perCall = 5;
        std::vector<uint8_t> decodedBytes;
        ASSERT_EQ(ConvertAll(dec.ref, packetFeeder, 1000, 4, decodedBytes), kErrNone);
        std::vector<float> decoded(decodedBytes.size() / 4);
        std::memcpy(decoded.data(), decodedBytes.data(), decodedBytes.size());
        ASSERT_EQ(decoded.size(), packets * 160);

        // ffmpeg's decoder of the same packets, in a QCP file.
        ScopedTempDir dir;
        std::vector<pvtest::Packet> list;
        for (size_t i = 0; i < ours.size(); i += 35)
            list.emplace_back(ours.begin() + static_cast<ptrdiff_t>(i), ours.begin() + static_cast<ptrdiff_t>(i + 35));
        const std::string qcp = dir.Join("speech.qcp");
        ASSERT_TRUE(WriteFileBytes(qcp, BuildQcp(list)));
        const ToolRun ff =
            RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(qcp) + " -f s16le -c:a pcm_s16le - 2>/dev/null");
        ASSERT_EQ(ff.status, 0);
        ASSERT_EQ(ff.out.size(), 2 * decoded.size());
        std::vector<float> original(frames), ffmpeg(decoded.size());
        for (size_t i = 0; i < frames; ++i)
            original[i] = static_cast<int16_t>(LoadBE16(feeder.bytes.data() + 2 * i)) / 32768.0f;
        for (size_t i = 0; i < ffmpeg.size(); ++i)
            ffmpeg[i] = static_cast<int16_t>(LoadLE16(reinterpret_cast<const uint8_t*>(ff.out.data()) + 2 * i)) / 32768.0f;
        // Each decode at the lag that matches the source best (leaving out the codec's start and the
        // filled-out end): none, the first packet is the first 160 frames.
        const std::vector<float> reference(original.begin() + 160, original.begin() + frames - 320);
        struct Decode {
            const char* who;
            const std::vector<float>* signal;
            double snr;
        } decodes[] = {{"ours", &decoded, 5.7}, {"ffmpeg's", &ffmpeg, 4.1}};
        for (const Decode& d : decodes) {
            SCOPED_TRACE(d.who);
            ptrdiff_t best = 0;
            double bestSNR = -1e9;
            for (ptrdiff_t lag = 0; lag <= 160; ++lag) {
                const auto from = d.signal->begin() + 160 + lag;
                const std::vector<float> shifted(from, from + static_cast<ptrdiff_t>(reference.size()));
                const double snr = SNR(reference, shifted, 0, reference.size());
                if (snr > bestSNR) bestSNR = snr, best = lag;
            }
            EXPECT_EQ(best, 0);
            EXPECT_GE(bestSNR, d.snr);
        }
        EXPECT_GE(SNR(ffmpeg, decoded, 0, decoded.size()), 11.1);
    }
}

// A rate or channel count PureVoice does not carry is refused when the converter is made.
TEST(PureVoiceEncoding, RatesAndChannelsItCannotCodeAreRefusedAtCreation) {
    const AudioStreamBasicDescription in = PCM(8000, 16, kSI | kBE);
    struct Case {
        const char* what;
        Float64 rate;
        UInt32 channels;
        VYStatus err;
    } cases[] = {{"8 kHz mono", 8000, 1, kErrNone},
                 {"16 kHz", 16000, 1, kSonorelConverterErr_FormatNotSupported},
                 {"stereo", 8000, 2, kSonorelConverterErr_FormatNotSupported}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const AudioStreamBasicDescription out = PureVoice(k.rate, k.channels);
        Converter c;
        EXPECT_EQ(AudioConverterNew(&in, &out, &c.ref), k.err);
        EXPECT_EQ(c.ref != nullptr, k.err == kErrNone);
    }
}

}  // namespace
