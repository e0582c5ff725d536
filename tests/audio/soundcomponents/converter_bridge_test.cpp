// The audio converter decodes formats no audio decoder takes through their sound
// decompressor: ADPCM WAVE data, fed as a client feeds packets, comes out as sox's decode in
// float, in fills of any size, after a reset, and with the decompressor the cookie names.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/sound/audio_converter.h"
#include "tests/support/sound_chain.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_dir.h"

namespace {

// Decodes ADPCM WAVE files to float through the audio converter and compares the result, sample
// for sample, with sox's decode. Feeder holds the read position in one WavFile, and Feed, the
// converter's input callback, hands out a few packets from it at a time. InputOf and FloatOf
// describe the two ends of the conversion, and DecodeAll keeps filling until the converter has no
// more to give. The cookie is set after the converter is made and before the first fill.
struct Feeder {
    const WavFile* w;
    size_t next = 0;     // packet
    size_t perCall = 3;  // packets handed per call
    int busyEvery = 0;   // answer "no input yet" every n-th call
    int calls = 0;
};

// Lowers *ioPackets to what it hands over. Zero packets with kErrNone means the input has ended;
// zero packets with -9450 means that none is ready now, and the converter may ask again.
VYStatus Feed(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* data,
              SonorelStreamPacketDescription** descriptions, void* user) {
    auto* f = static_cast<Feeder*>(user);
    ++f->calls;
    // With busyEvery at 3, calls 3, 6, 9 and so on are turned away and the read position stays
    // put. The first test keeps a busyEvery of 0 out of the remainder.
    if (f->busyEvery && f->calls % f->busyEvery == 0) {
        *ioPackets = 0;
        return -9450;
    }
    const size_t packets = f->w->data.size() / f->w->blockAlign;
    // The smallest of what is asked, perCall and what is left. Ten packets at three per call go
    // out as 3, 3, 3, 1 and then 0. Since next never passes packets, the unsigned subtraction
    // cannot wrap.
    const size_t n = std::min({static_cast<size_t>(*ioPackets), f->perCall, packets - f->next});
    *ioPackets = static_cast<UInt32>(n);
    // The packets are all blockAlign bytes long, so they need no descriptions.
    if (descriptions) *descriptions = nullptr;
    // Points into the WavFile's own bytes without a copy, so the WavFile must outlive the
    // converter's use of them.
    data->mBuffers[0].mData = const_cast<UInt8*>(f->w->data.data()) + f->next * f->w->blockAlign;
    data->mBuffers[0].mDataByteSize = static_cast<UInt32>(n * f->w->blockAlign);
    f->next += n;
    return kErrNone;
}

AudioStreamBasicDescription InputOf(const WavFile& w, OSType format) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = w.sampleRate;
    d.mFormatID = format;
    d.mChannelsPerFrame = w.channels;
    d.mBytesPerPacket = w.blockAlign;
    // Microsoft ADPCM states its frames per block at byte 18 of the format header. For IMA they
    // follow from the block size: 4 header bytes per channel hold the first sample, and the rest
    // holds 4-bit codes. A mono block of 256 bytes gives 252 x 2 + 1 = 505 frames, a stereo block
    // of 1024 gives 1016 + 1 = 1017.
    d.mFramesPerPacket = format == kSoundFormatMSADPCM ? LoadLE16(w.fmt.data() + 18)
                         : w.channels == 1             ? (w.blockAlign - 4) * 2 + 1
                                                       : w.blockAlign - 8 + 1;
    return d;
}

AudioStreamBasicDescription FloatOf(const AudioStreamBasicDescription& in, bool interleaved) {
    AudioStreamBasicDescription out{};
    out.mSampleRate = in.mSampleRate;
    out.mFormatID = kSonorelFormatLinearPCM;
    out.mFormatFlags = interleaved ? kSonorelFormatFlagsCanonical : kSonorelFormatFlagsCanonicalNonInterleaved;
    out.mChannelsPerFrame = in.mChannelsPerFrame;
    out.mBitsPerChannel = 32;
    out.mFramesPerPacket = 1;
    // Interleaved, a frame spans all channels, so stereo takes 8 bytes. Otherwise each channel has
    // its own buffer and the size counts one 4-byte float.
    out.mBytesPerFrame = out.mBytesPerPacket = interleaved ? 4 * in.mChannelsPerFrame : 4;
    return out;
}

// Every frame, interleaved, filling `chunk` frames at a time.
std::vector<float> DecodeAll(SonorelConverterRef c, Feeder& feeder, UInt32 channels, UInt32 chunk,
                             VYStatus* last) {
    std::vector<float> all;
    std::vector<std::vector<float>> planes(channels, std::vector<float>(chunk));
    // Raw storage for a list of two buffers, so channels must not be more than 2.
    alignas(AudioBufferList) UInt8 listBytes[SonorelBufferListSize(2)];
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes);
    *last = kErrNone;
    // The bound keeps a converter that never reports an end from hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
        // The list is set up afresh on each pass, so that every fill is offered the full chunk.
        list->mNumberBuffers = channels;
        for (UInt32 ch = 0; ch < channels; ++ch)
            list->mBuffers[ch] = SonorelBuffer{1, chunk * 4, planes[ch].data()};
        UInt32 frames = chunk;
        const VYStatus err = AudioConverterFillComplexBuffer(c, Feed, &feeder, &frames, list, nullptr);
        // Frames are kept before the status is looked at, because a fill that runs out of input
        // may still have delivered some.
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 ch = 0; ch < channels; ++ch)
                all.push_back(planes[ch][i]);
        if (err == -9450) continue;  // no input yet: the next fill goes on
        *last = err;
        if (err || frames == 0) break;
    }
    return all;
}

std::vector<float> SoxFloats(const std::string& name) {
    const std::vector<UInt8> b = ReadBinaryFile(AdpcmFixturePath(name + ".sox.s16be"));
    std::vector<float> f(b.size() / 2);
    // Dividing by 32768, a power of two, is exact in float: 16384 becomes 0.5 and -32768 becomes
    // -1. That is what lets the tests compare with == and no tolerance.
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<float>(LoadBES16(&b[2 * i])) / 32768.0f;
    return f;
}

TEST(ConverterBridge, AdpcmDecodesThroughItsSoundDecompressor) {
    struct Case {
        const char* name;
        OSType format;
        UInt32 chunk;
        int busyEvery;
    };
    // The chunks fall differently against the packets: 37 frames split them over many fills, and
    // 4096 take in several at once. The last case also has every third request for input turned
    // away.
    for (const Case c : {Case{"ms_mono_256", kSoundFormatMSADPCM, 1000, 0},
                         Case{"ms_stereo_512", kSoundFormatMSADPCM, 37, 0},
                         Case{"ima_stereo_1024", kSoundFormatIMAADPCM, 4096, 0},
                         Case{"ima_mono_sox", kSoundFormatIMAADPCM, 333, 3}}) {
        SCOPED_TRACE(c.name);
        const WavFile w = ReadWavFile(AdpcmFixturePath(std::string(c.name) + ".wav"));
        const AudioStreamBasicDescription in = InputOf(w, c.format);
        const AudioStreamBasicDescription out = FloatOf(in, false);
        SonorelConverterRef conv = nullptr;
        ASSERT_EQ(AudioConverterNew(&in, &out, &conv), kErrNone);
        // The cookie of an 'ms' format is its WAVE header, as the sound description gives it.
        ASSERT_EQ(AudioConverterSetProperty(conv, kSonorelConverterDecompressionMagicCookie,
                                            static_cast<UInt32>(w.fmt.size()), w.fmt.data()),
                  kErrNone);
        // Starts at 9 and 9, so that the zeros below show the property was really written.
        SonorelConverterPrimeInfo prime{9, 9};
        UInt32 size = sizeof prime;
        ASSERT_EQ(AudioConverterGetProperty(conv, kSonorelConverterPrimeInfo, &size, &prime), kErrNone);
        EXPECT_EQ(prime.leadingFrames, 0u);
        EXPECT_EQ(prime.trailingFrames, 0u);
        Feeder feeder{&w};
        feeder.busyEvery = c.busyEvery;
        VYStatus last = kErrNone;
        const std::vector<float> got = DecodeAll(conv, feeder, w.channels, c.chunk, &last);
        EXPECT_EQ(last, kErrNone);
        const std::vector<float> want = SoxFloats(c.name);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        // After a reset the same input decodes the same again.
        ASSERT_EQ(SonorelConverterReset(conv), kErrNone);
        // Starts from the first packet again, and without busy answers. The converter has already
        // seen the end of its input, so the reset must clear that as well as the decoder's state.
        Feeder again{&w};
        EXPECT_TRUE(DecodeAll(conv, again, w.channels, c.chunk, &last) == want);
        AudioConverterDispose(conv);
    }
}

TEST(ConverterBridge, TheCookiesFormatAtomChoosesTheDecompressor) {
    // A description that calls IMA data by another format, with a cookie whose 'frma' names
    // IMA ADPCM: the IMA decompressor decodes it.
    const WavFile w = ReadWavFile(AdpcmFixturePath("ima_mono_256.wav"));
    AudioStreamBasicDescription in = InputOf(w, kSoundFormatIMAADPCM);
    // Just the format is wrong; the packet size and frame count remain those of the IMA data.
    in.mFormatID = kSoundFormatMSADPCM;
    const AudioStreamBasicDescription out = FloatOf(in, true);
    SonorelConverterRef conv = nullptr;
    ASSERT_EQ(AudioConverterNew(&in, &out, &conv), kErrNone);
    // Here the cookie is a list of atoms, where the test above passes the bare WAVE header.
    std::vector<UInt8> atoms = WaveAtomsForFmt(w.fmt, kSoundFormatIMAADPCM);
    atoms.resize(atoms.size() - 8);  // the converter adds the terminator
    ASSERT_EQ(AudioConverterSetProperty(conv, kSonorelConverterDecompressionMagicCookie,
                                        static_cast<UInt32>(atoms.size()), atoms.data()),
              kErrNone);
    Feeder feeder{&w};
    // Room for the whole file, at 505 frames for each 256-byte block, so that one fill has to
    // return everything.
    std::vector<float> got(w.data.size() / 256 * 505);
    AudioBufferList list{1, {SonorelBuffer{1, static_cast<UInt32>(got.size() * 4), got.data()}}};
    UInt32 frames = static_cast<UInt32>(got.size());
    EXPECT_EQ(AudioConverterFillComplexBuffer(conv, Feed, &feeder, &frames, &list, nullptr), kErrNone);
    EXPECT_EQ(frames, got.size());
    EXPECT_TRUE(got == SoxFloats("ima_mono_256"));
    AudioConverterDispose(conv);
}

TEST(ConverterBridge, AFormatWithNeitherDecoderIsRefused) {
    AudioStreamBasicDescription in{};
    in.mSampleRate = 8000;
    // The other fields are filled in plausibly, which leaves the format as the reason for the
    // refusal.
    in.mFormatID = FourCC("zzzz");
    in.mChannelsPerFrame = 1;
    in.mBytesPerPacket = 10;
    in.mFramesPerPacket = 10;
    const AudioStreamBasicDescription out = FloatOf(in, false);
    SonorelConverterRef conv = nullptr;
    EXPECT_EQ(AudioConverterNew(&in, &out, &conv), kSonorelConverterErr_FormatNotSupported);
    // A refused call must leave no converter behind, since the caller would have nothing to
    // dispose of.
    EXPECT_EQ(conv, nullptr);
}

}  // namespace
