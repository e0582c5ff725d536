// Audio files written for recording, read back by ffprobe (codec, rate, channels, layout) and decoded by
// ffmpeg to the samples written; the existing-file path, refusals and the layout in both forms; compressed
// packets decoded by ffmpeg as the host's own decoders decode them.
#include "host/sound/audio_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/sound/audio_converter.h"
#include "host/sound/audio_decoders.h"
#include "tests/support/random_bytes.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

// mkdtemp replaces the X's in the local array itself, so the name returned is the one of the
// directory it made. On failure the result is an empty string, which a caller has to test for
// before building paths from it. The caller also removes the directory, with an rmdir that works
// only once it is empty.
std::string TempDir() {
    char dir[] = "/tmp/vy_audio_file_XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

// Describes interleaved, packed PCM at 22050 Hz with one frame to a packet, so packet and frame
// sizes are equal: 24 bits in 3 channels gives 24 / 8 * 3 = 9 bytes. isSigned has no effect when
// isFloat is set.
AudioStreamBasicDescription Pcm(UInt32 bits, UInt32 channels, bool isFloat, bool big, bool isSigned = true) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = 22050;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = (isFloat ? kSonorelFormatFlagIsFloat : (isSigned ? kSonorelFormatFlagIsSignedInteger : 0)) |
                     (big ? kSonorelFormatFlagIsBigEndian : 0) | kSonorelFormatFlagIsPacked;
    f.mBitsPerChannel = bits;
    f.mChannelsPerFrame = channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = f.mBytesPerPacket = bits / 8 * channels;
    return f;
}

// Sample i of the test signal as float, exactly representable at 8 bits (multiples of 1/128).
float Sample(size_t i) {
    // The remainder runs from 0 to 254, so values lie between -127/128 and 127/128 and full scale
    // is never reached. Sample 0 is -127/128 and sample 1 is (37 - 127) / 128 = -90/128. Since 37
    // and 255 share no factor, the signal takes 255 different values before it repeats, which
    // makes a shifted or dropped sample show.
    return static_cast<float>(static_cast<int>((i * 37) % 255) - 127) / 128.0f;
}

// The samples in the format's bytes.
std::vector<unsigned char> Encode(const AudioStreamBasicDescription& f, size_t samples) {
    // `samples` counts single samples over all channels, not frames, so callers pass frames times
    // channels.
    std::vector<unsigned char> out;
    const bool big = f.mFormatFlags & kSonorelFormatFlagIsBigEndian;
    const UInt32 n = f.mBitsPerChannel / 8;
    for (size_t i = 0; i < samples; ++i) {
        unsigned char b[8] = {};
        const double v = Sample(i);
        if (f.mFormatFlags & kSonorelFormatFlagIsFloat) {
            if (n == 4) {
                // Float samples are copied in the host's own byte order and the integer branch
                // builds its bytes lowest first. The swap below then treats both alike, which
                // relies on a little-endian host.
                const float x = static_cast<float>(v);
                std::memcpy(b, &x, 4);
            } else {
                std::memcpy(b, &v, 8);
            }
        } else {
            // Scales to the full range of the width. Sample 1, -90/128, becomes -90 at 8 bits and
            // -23040 at 16 bits, whose bytes are 00 A6 before any swap.
            SInt64 x = static_cast<SInt64>(std::llround(v * std::ldexp(1.0, static_cast<int>(f.mBitsPerChannel) - 1)));
            // Unsigned 8-bit PCM has its zero at 128, so -90 is stored as 38. Wider integers are
            // written as signed whatever the flag says.
            if (n == 1 && !(f.mFormatFlags & kSonorelFormatFlagIsSignedInteger)) x += 128;
            for (UInt32 k = 0; k < n; ++k)
                b[k] = static_cast<unsigned char>(static_cast<UInt64>(x) >> (8 * k));
        }
        // Reverses the n bytes of the sample in place. At 3 bytes only the outer two change
        // places, and at 1 byte the loop does not run.
        if (big)
            for (UInt32 k = 0; k < n / 2; ++k)
                std::swap(b[k], b[n - 1 - k]);
        out.insert(out.end(), b, b + n);
    }
    return out;
}

// Has ffmpeg write raw little-endian floats beside the input and reads them back as interleaved
// samples. No rate or channel count is asked for, so the file's own are kept. If ffmpeg fails, the
// expectation records it and a missing output reads as an empty vector, which the callers' size
// checks then catch.
std::vector<float> DecodeF32(const std::string& path) {
    const std::string raw = path + ".f32";
    ToolRun r = RunCommand("ffmpeg -v error -y -i " + ShellQuoted(path) + " -f f32le -c:a pcm_f32le " + ShellQuoted(raw));
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<float> out(bytes.size() / 4);
    // An empty vector may hand memcpy a null pointer, hence the test.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    // Removed here because the caller's rmdir needs an empty directory.
    std::remove(raw.c_str());
    return out;
}

// With nw=1 ffprobe leaves out the section wrappers and prints bare key=value lines. Callers
// search for the trailing newline too, so that "channels=1" cannot match a longer number.
std::string Probe(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,channel_layout -of "
                      "default=nw=1 " + ShellQuoted(path))
        .out;
}

TEST(AudioFile, PcmAndFloatInBothFormsAsFfmpegReadsThem) {
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    struct Case {
        // `type` is the kind of file, the next fields describe the samples handed over, and
        // `codec` is what ffprobe should call the samples stored. The two can differ in byte order
        // and, at 8 bits, in signedness.
        UInt32 type;
        UInt32 bits, channels;
        bool isFloat, big, isSigned;
        const char* codec;
    };
    const Case cases[] = {
        {kVYAudioFileWAVEType, 16, 2, false, false, true, "pcm_s16le"},
        {kVYAudioFileWAVEType, 16, 1, false, true, true, "pcm_s16le"},  // reordered as written
        {kVYAudioFileWAVEType, 8, 1, false, false, true, "pcm_u8"},     // signed given, unsigned stored
        {kVYAudioFileWAVEType, 24, 3, false, false, true, "pcm_s24le"},
        {kVYAudioFileWAVEType, 32, 2, false, true, true, "pcm_s32le"},
        {kVYAudioFileWAVEType, 32, 2, true, false, true, "pcm_f32le"},
        {kVYAudioFileWAVEType, 64, 1, true, true, true, "pcm_f64le"},
        {kVYAudioFileAIFCType, 16, 2, false, true, true, "pcm_s16be"},
        {kVYAudioFileAIFCType, 16, 2, false, false, true, "pcm_s16be"},
        {kVYAudioFileAIFCType, 8, 1, false, false, false, "pcm_s8"},  // unsigned given, signed stored
        {kVYAudioFileAIFCType, 24, 1, false, true, true, "pcm_s24be"},
        {kVYAudioFileAIFCType, 32, 6, false, false, true, "pcm_s32be"},
        {kVYAudioFileAIFCType, 32, 1, true, true, true, "pcm_f32be"},
        {kVYAudioFileAIFCType, 64, 2, true, false, true, "pcm_f64be"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "case" + std::to_string(n++) + (c.type == kVYAudioFileWAVEType ? ".wav" : ".aifc");
        SCOPED_TRACE(name + " " + c.codec);
        const AudioStreamBasicDescription f = Pcm(c.bits, c.channels, c.isFloat, c.big, c.isSigned);
        VYAudioFileID file = nullptr;
        ASSERT_EQ(VYAudioFileCreate(dir, name, c.type, f, &file), kErrNone);
        // The 24-bit cases with 1 and 3 channels also come to an odd number of bytes, 903 and
        // 2709.
        const size_t frames = 301;  // odd: the data chunk is padded for 8-bit mono
        const std::vector<unsigned char> bytes = Encode(f, frames * c.channels);
        // The packets go out in two uneven writes, 200 and 101, so the second has to continue
        // exactly where the first ended. For 24 bits in 3 channels that is at byte 1800.
        ASSERT_EQ(VYAudioFileWritePackets(file, 200, 200 * f.mBytesPerPacket, bytes.data()), kErrNone);
        ASSERT_EQ(VYAudioFileWritePackets(file, 101, 101 * f.mBytesPerPacket, bytes.data() + 200 * f.mBytesPerPacket),
                  kErrNone);
        // Closed before the probe and the decode, so that both tools read the finished file.
        ASSERT_EQ(VYAudioFileClose(file), kErrNone);
        const std::string path = dir + "/" + name;
        const std::string probe = Probe(path);
        EXPECT_NE(probe.find(std::string("codec_name=") + c.codec + "\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=22050\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=" + std::to_string(c.channels) + "\n"), std::string::npos) << probe;
        const std::vector<float> decoded = DecodeF32(path);
        ASSERT_EQ(decoded.size(), frames * c.channels);
        // Exact equality is fair here: every sample is a multiple of 1/128, so neither the scaling
        // to integers nor the narrowing from 64-bit float rounds it.
        for (size_t i = 0; i < decoded.size(); ++i)
            ASSERT_EQ(decoded[i], Sample(i)) << i;
        std::remove(path.c_str());
    }
    rmdir(dir.c_str());
}

TEST(AudioFile, LayoutsCompressedPacketsAndTheExistingFilePath) {
    const std::string dir = TempDir();
    // 5.1 from a bitmap (left, right, centre, LFE, left and right surround): ffprobe's "5.1".
    std::vector<unsigned char> layout(kSonorelChannelLayoutHeaderSize, 0);
    // Three 32-bit fields: the tag that says the bitmap counts, the bitmap, and zero channel
    // descriptions. 0x3F has six bits set, one for each of the file's six channels.
    const UInt32 header[3] = {kSonorelChannelLayoutTag_UseChannelBitmap, 0x3F, 0};
    std::memcpy(layout.data(), header, sizeof header);
    const AudioStreamBasicDescription six = Pcm(16, 6, false, false);
    VYAudioFileID file = nullptr;
    ASSERT_EQ(VYAudioFileCreate(dir, "surround.wav", kVYAudioFileWAVEType, six, &file), kErrNone);
    // The layout has to be set before the first packets are written, since the same call is
    // refused once they are.
    ASSERT_EQ(VYAudioFileSetProperty(file, kVYAudioFilePropertyChannelLayout, static_cast<UInt32>(layout.size()),
                                     layout.data()),
              kErrNone);
    const std::vector<unsigned char> bytes = Encode(six, 6 * 50);
    ASSERT_EQ(VYAudioFileWritePackets(file, 50, static_cast<UInt32>(bytes.size()), bytes.data()), kErrNone);
    EXPECT_EQ(VYAudioFileSetProperty(file, kVYAudioFilePropertyChannelLayout, static_cast<UInt32>(layout.size()),
                                     layout.data()),
              kErrStateForbids);  // too late: the header is out
    const unsigned char cookie[3] = {1, 2, 3};
    // Unlike the layout, the cookie is still accepted after packets have been written, and it
    // reads back byte for byte.
    ASSERT_EQ(VYAudioFileSetProperty(file, kVYAudioFilePropertyMagicCookie, 3, cookie), kErrNone);
    std::vector<unsigned char> back;
    ASSERT_EQ(VYAudioFileGetProperty(file, kVYAudioFilePropertyMagicCookie, &back), kErrNone);
    EXPECT_EQ(back, std::vector<unsigned char>(cookie, cookie + 3));
    ASSERT_EQ(VYAudioFileClose(file), kErrNone);
    EXPECT_NE(Probe(dir + "/surround.wav").find("channel_layout=5.1\n"), std::string::npos)
        << Probe(dir + "/surround.wav");

    // The same name again: -48, then initialised anew as an AIFC file with its layout in a CHAN chunk.
    ASSERT_EQ(VYAudioFileCreate(dir, "surround.wav", kVYAudioFileWAVEType, six, &file), kErrDuplicateName);
    // `file` still held the closed file's ID before this call, so the check shows that a refused
    // create clears the output.
    EXPECT_EQ(file, nullptr);
    // Takes one full path where VYAudioFileCreate takes a directory and a name. The name keeps its
    // .wav ending although the contents become AIFC, so the codec found below comes from the
    // contents.
    ASSERT_EQ(VYAudioFileInitialize(dir + "/surround.wav", kVYAudioFileAIFCType, Pcm(16, 2, false, true), &file),
              kErrNone);
    const UInt32 stereo[3] = {kSonorelChannelLayoutTag_Stereo, 0, 0};
    ASSERT_EQ(VYAudioFileSetProperty(file, kVYAudioFilePropertyChannelLayout, sizeof stereo, stereo), kErrNone);
    const std::vector<unsigned char> two = Encode(Pcm(16, 2, false, true), 2 * 40);
    ASSERT_EQ(VYAudioFileWritePackets(file, 40, static_cast<UInt32>(two.size()), two.data()), kErrNone);
    ASSERT_EQ(VYAudioFileClose(file), kErrNone);
    const std::string probe = Probe(dir + "/surround.wav");
    EXPECT_NE(probe.find("codec_name=pcm_s16be\n"), std::string::npos) << probe;
    // 40 frames of 2 channels make 80 samples; none of the 300 written to the earlier file remain.
    EXPECT_EQ(DecodeF32(dir + "/surround.wav").size(), 80u);
    {
        std::ifstream f(dir + "/surround.wav", std::ios::binary);
        const std::string all{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        EXPECT_NE(all.find("CHAN"), std::string::npos);
    }
    std::remove((dir + "/surround.wav").c_str());

    // Packets of the compressed formats, as ffprobe names them (one silent packet each).
    struct Packed {
        // One G.711 byte is one sample. An IMA4 packet is 34 bytes for 64 samples: a 2-byte header
        // and 32 bytes of 4-bit codes.
        UInt32 id, framesPerPacket, bytesPerPacket;
        const char* codec;
    };
    for (const Packed& p : {Packed{kSonorelFormatULaw, 1, 1, "pcm_mulaw"}, Packed{kSonorelFormatALaw, 1, 1, "pcm_alaw"},
                            Packed{kSonorelFormatIMA4, 64, 34, "adpcm_ima_qt"}}) {
        AudioStreamBasicDescription f{};
        f.mSampleRate = 8000;
        f.mFormatID = p.id;
        f.mChannelsPerFrame = 1;
        f.mFramesPerPacket = p.framesPerPacket;
        f.mBytesPerPacket = p.bytesPerPacket;
        const std::string name = std::string("packed.aifc");
        ASSERT_EQ(VYAudioFileCreate(dir, name, kVYAudioFileAIFCType, f, &file), kErrNone);
        // Only the codec name and the number of samples are checked for these packets, not the
        // decoded values.
        std::vector<unsigned char> data(10 * p.bytesPerPacket, p.id == kSonorelFormatIMA4 ? 0 : 0xFF);
        ASSERT_EQ(VYAudioFileWritePackets(file, 10, static_cast<UInt32>(data.size()), data.data()), kErrNone);
        ASSERT_EQ(VYAudioFileClose(file), kErrNone);
        const std::string out = Probe(dir + "/" + name);
        EXPECT_NE(out.find(std::string("codec_name=") + p.codec + "\n"), std::string::npos) << out;
        // Ten packets give 10 samples for the two G.711 formats and 640 for IMA4.
        EXPECT_EQ(DecodeF32(dir + "/" + name).size(), 10u * p.framesPerPacket);
        std::remove((dir + "/" + name).c_str());
        // Not in a WAVE file.
        EXPECT_EQ(VYAudioFileCreate(dir, "packed.wav", kVYAudioFileWAVEType, f, &file), kVYAudioFileUnsupportedDataFormat);
    }
    // Refusals.
    EXPECT_EQ(VYAudioFileCreate(dir + "/missing", "a.wav", kVYAudioFileWAVEType, six, &file), kErrDirNotFound);
    // The sample format is a valid one here, so the file type alone causes the refusal.
    EXPECT_EQ(VYAudioFileCreate(dir, "a.wav", FourCC("MPG3"), six, &file), kVYAudioFileUnsupportedFileType);
    EXPECT_EQ(VYAudioFileCreate(dir, "a.wav", kVYAudioFileWAVEType, Pcm(12, 1, false, false), &file),
              kVYAudioFileUnsupportedDataFormat);
    // Succeeds under the name the two refused calls above used in this directory, so neither left
    // a file that would give kErrDuplicateName.
    ASSERT_EQ(VYAudioFileCreate(dir, "a.wav", kVYAudioFileWAVEType, six, &file), kErrNone);
    // A packet of six 16-bit channels is 12 bytes, so two need 24. After this refusal the file
    // holds no samples, and closing it still succeeds.
    EXPECT_EQ(VYAudioFileWritePackets(file, 2, 13, bytes.data()), kErrParam);  // not whole packets
    ASSERT_EQ(VYAudioFileClose(file), kErrNone);
    std::remove((dir + "/a.wav").c_str());
    rmdir(dir.c_str());
}

// Decodes `packets` packets of `format` through the host's decoder of that format into interleaved float.
std::vector<float> DecodeWithOurDecoder(const AudioStreamBasicDescription& format, const std::vector<unsigned char>& bytes,
                                        UInt32 packets) {
    // The output is interleaved 32-bit PCM at the input's rate and channel count, so the converter
    // only decodes and neither resamples nor remixes.
    AudioStreamBasicDescription out{};
    out.mSampleRate = format.mSampleRate;
    out.mFormatID = kSonorelFormatLinearPCM;
    out.mFormatFlags = kSonorelFormatFlagsCanonical;
    out.mChannelsPerFrame = format.mChannelsPerFrame;
    out.mBitsPerChannel = 32;
    out.mFramesPerPacket = 1;
    out.mBytesPerFrame = out.mBytesPerPacket = 4 * format.mChannelsPerFrame;
    SonorelConverterRef c = nullptr;
    EXPECT_EQ(AudioConverterNew(&format, &out, &c), kErrNone);
    // A converter that could not be made has already failed the expectation; the empty result then
    // fails the caller's size check.
    if (!c) return {};
    struct Feed {
        // The input callback's state. It borrows the caller's bytes, which must outlive the fill
        // call, and hands them all over the first time it is asked. Later calls report zero
        // packets with kErrNone, which marks the end of the input.
        const std::vector<unsigned char>* bytes;
        UInt32 packets;
        bool given = false;
        static VYStatus Proc(SonorelConverterRef, UInt32* n, AudioBufferList* data, SonorelStreamPacketDescription** d,
                             void* user) {
            auto* f = static_cast<Feed*>(user);
            *n = f->given ? 0 : f->packets;
            data->mBuffers[0].mData = f->given ? nullptr : const_cast<unsigned char*>(f->bytes->data());
            data->mBuffers[0].mDataByteSize = f->given ? 0 : static_cast<UInt32>(f->bytes->size());
            // The packets all have one size, so no packet descriptions are supplied.
            if (d) *d = nullptr;
            // Set last, because the lines above use it to tell the first call from later ones.
            f->given = true;
            return kErrNone;
        }
    } feed{&bytes, packets};
    // Room for everything the packets can hold: 600 stereo IMA4 packets give 600 * 64 * 2 = 76800
    // floats.
    std::vector<float> samples(static_cast<size_t>(packets) * format.mFramesPerPacket * format.mChannelsPerFrame);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {format.mChannelsPerFrame, static_cast<UInt32>(samples.size() * 4), samples.data()};
    // Goes in as the room in frames and comes back as the frames produced. The resize below trims
    // to that, so a short decode shows as a wrong size instead of trailing zeros.
    UInt32 frames = packets * format.mFramesPerPacket;
    EXPECT_EQ(AudioConverterFillComplexBuffer(c, Feed::Proc, &feed, &frames, &list, nullptr), kErrNone);
    samples.resize(static_cast<size_t>(frames) * format.mChannelsPerFrame);
    AudioConverterDispose(c);
    return samples;
}

TEST(AudioFile, CompressedPacketsDecodeByFfmpegAsByOurDecoders) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // Done before any converter is made, since DecodeWithOurDecoder relies on these decoders for
    // the compressed formats.
    ASSERT_EQ(VYRegisterHostAudioDecoders(), kErrNone);
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    // Every code byte of G.711 in random order; IMA4 packets of random nibbles under headers with every
    // predictor and each step index it may hold.
    struct Case {
        // A stereo IMA4 packet is two 34-byte blocks, one per channel, hence 68 bytes for the same
        // 64 frames.
        UInt32 id, channels, framesPerPacket, bytesPerPacket;
    };
    const Case cases[] = {{kSonorelFormatULaw, 1, 1, 1}, {kSonorelFormatULaw, 2, 1, 2}, {kSonorelFormatALaw, 1, 1, 1},
                          {kSonorelFormatALaw, 2, 1, 2}, {kSonorelFormatIMA4, 1, 64, 34}, {kSonorelFormatIMA4, 2, 64, 68}};
    constexpr UInt32 kPackets = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.id) + " " + std::to_string(c.channels) + " channels");
        AudioStreamBasicDescription f{};
        f.mSampleRate = 8000;
        f.mFormatID = c.id;
        f.mChannelsPerFrame = c.channels;
        f.mFramesPerPacket = c.framesPerPacket;
        f.mBytesPerPacket = c.bytesPerPacket;
        std::vector<unsigned char> data = RandomBytes(static_cast<size_t>(kPackets) * c.bytesPerPacket, c.id + c.channels);
        // Random header bytes could hold a step index up to 127, past the table's last entry, 88,
        // so each block's header is overwritten. As 131 is odd, the first 512 blocks go through
        // all 512 predictor values, and 600 mono packets are enough for that.
        if (c.id == kSonorelFormatIMA4)
            for (size_t block = 0; block < data.size() / 34; ++block) {
                // The header: 9 bits of predictor, 7 of step index (0-88).
                const unsigned predictor = (block * 131) % 512, index = block % 89;
                // The 9 bits of predictor straddle the two bytes, high bits first. Block 1 has
                // predictor 131 and index 1, giving 0x41 and then 0x80 | 1 = 0x81.
                data[block * 34] = static_cast<unsigned char>(predictor >> 1);
                data[block * 34 + 1] = static_cast<unsigned char>((predictor & 1) << 7 | index);
            }
        VYAudioFileID file = nullptr;
        ASSERT_EQ(VYAudioFileCreate(dir, "coded.aifc", kVYAudioFileAIFCType, f, &file), kErrNone);
        ASSERT_EQ(VYAudioFileWritePackets(file, kPackets, static_cast<UInt32>(data.size()), data.data()), kErrNone);
        ASSERT_EQ(VYAudioFileClose(file), kErrNone);
        const std::vector<float> theirs = DecodeF32(dir + "/coded.aifc");
        const std::vector<float> ours = DecodeWithOurDecoder(f, data, kPackets);
        // Both sizes are asserted, not just expected, because the loop below indexes the two
        // vectors by one count.
        ASSERT_EQ(theirs.size(), static_cast<size_t>(kPackets) * c.framesPerPacket * c.channels);
        ASSERT_EQ(ours.size(), theirs.size());
        // `first` starts one past the end, which means no difference was found.
        size_t differ = 0, first = theirs.size();
        // Compares bit patterns, so even 0.0 against -0.0 counts as a difference. Counting on
        // instead of stopping lets the message tell a single bad sample from a decoder that is off
        // throughout.
        for (size_t i = 0; i < theirs.size(); ++i)
            if (std::memcmp(&ours[i], &theirs[i], 4) != 0) {
                ++differ;
                first = std::min(first, i);
            }
        EXPECT_EQ(differ, 0u) << "first at " << first << ": ours " << (first < ours.size() ? ours[first] : 0)
                              << " ffmpeg's " << (first < theirs.size() ? theirs[first] : 0);
        std::remove((dir + "/coded.aifc").c_str());
    }
    rmdir(dir.c_str());
}

}  // namespace
