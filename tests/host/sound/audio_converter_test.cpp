// The audio converter: every fixture's packets, read at ffprobe's offsets, decoded and
// compared bit for bit with ffmpeg's f32le decode (the same library decodes AAC,
// ALAC, AC-3 and FLAC there, so any difference is priming, packet boundaries or
// configuration); input statuses that end a fill; refused formats; properties.
#include "host/sound/audio_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/interfaces/sound_glue.h"
#include "host/memory/memory.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/sound_description.h"
#include "tests/support/sound_fixture.h"

namespace {

// Describes 32-bit linear PCM at the source's rate and channel count, which is what the tests ask
// the converter for. Without interleaving there is one buffer per channel and the frame size
// counts a single channel, so stereo gives 4 bytes; interleaved stereo gives 8.
AudioStreamBasicDescription Canonical(const AudioStreamBasicDescription& source, bool interleaved = false) {
    AudioStreamBasicDescription out{};
    out.mSampleRate = source.mSampleRate;
    out.mFormatID = kSonorelFormatLinearPCM;
    out.mFormatFlags = interleaved ? kSonorelFormatFlagsCanonical : kSonorelFormatFlagsCanonicalNonInterleaved;
    out.mChannelsPerFrame = source.mChannelsPerFrame;
    out.mBitsPerChannel = 32;
    out.mFramesPerPacket = 1;
    out.mBytesPerFrame = out.mBytesPerPacket = interleaved ? 4 * source.mChannelsPerFrame : 4;
    return out;
}

// Feeds a fixture's packets, a few at a time, as a client reading a track would.
struct PacketFeeder {
    // Borrowed: the fixture must outlive the feeder, because Proc copies packet bytes out of its
    // file on each call.
    const SoundFixture* fx;
    std::vector<SoundFixture::Packet> packets;
    // The converter's input format. It decides whether packets are counted by their size in bytes
    // or one by one with descriptions.
    AudioStreamBasicDescription format;
    // Index of the next packet to give. It is kept between fills, so a later fill goes on from
    // here, and it does not go back to 0 at the end; starting over takes a new feeder.
    size_t next = 0;
    size_t perCall = 3;
    std::vector<uint8_t> bytes = {};  // the packets of the current call, one after another
    // Kept in the feeder, like the bytes, because Proc hands out pointers to them that must stay
    // valid after it returns.
    std::vector<SonorelStreamPacketDescription> descriptions = {};
    VYStatus statusAt = 0;  // answer this status once, before packet `stopBefore`
    // SIZE_MAX is an index `next` does not reach, so by default no status is sent.
    size_t stopBefore = SIZE_MAX;
    int calls = 0;

    // The converter's input callback. It is static because the converter takes a plain function,
    // and the feeder arrives through the user pointer.
    static VYStatus Proc(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* data,
                         SonorelStreamPacketDescription** descs, void* user) {
        auto* self = static_cast<PacketFeeder*>(user);
        ++self->calls;
        // The status is cleared as it is given and `next` stays where it is, so the call after it
        // delivers the very packet that was held back.
        if (self->next == self->stopBefore && self->statusAt) {
            const VYStatus s = self->statusAt;
            self->statusAt = 0;
            *ioPackets = 0;
            return s;
        }
        // Both sizes are nonzero only where a packet's length is known in advance; otherwise the
        // converter needs a description for each packet.
        const bool fixed = self->format.mBytesPerPacket && self->format.mFramesPerPacket;
        self->bytes.clear();
        self->descriptions.clear();
        UInt32 given = 0;
        for (size_t i = 0; i < self->perCall && self->next < self->packets.size(); ++i, ++self->next) {
            const auto& p = self->packets[self->next];
            // Built before the bytes are appended, so the offset is where this packet starts
            // within the joined bytes. After a first packet of 300 bytes, the second starts at
            // 300.
            SonorelStreamPacketDescription d{static_cast<SInt64>(self->bytes.size()), 0,
                                           static_cast<UInt32>(p.size)};
            self->bytes.insert(self->bytes.end(), self->fx->file.begin() + static_cast<ptrdiff_t>(p.offset),
                               self->fx->file.begin() + static_cast<ptrdiff_t>(p.offset + p.size));
            self->descriptions.push_back(d);
            // A fixture packet of a fixed format may hold many of the format's own packets: 4096
            // bytes at 4 bytes per packet count as 1024. With varying sizes each one counts as 1.
            given += fixed ? static_cast<UInt32>(p.size / self->format.mBytesPerPacket) : 1;
        }
        *ioPackets = given;
        // The pointers are taken only after the loop, since appending can move the vectors'
        // storage. When no packets are left, this gives a null pointer, no bytes and a count of 0
        // with kErrNone, which tells the converter that the input has ended.
        data->mBuffers[0].mData = self->bytes.empty() ? nullptr : self->bytes.data();
        data->mBuffers[0].mDataByteSize = static_cast<UInt32>(self->bytes.size());
        // The converter may pass null when it wants no descriptions; a fixed format clears the
        // pointer because its packets need none.
        if (descs) *descs = fixed ? nullptr : self->descriptions.data();
        return kErrNone;
    }
};

// Planar frames for every channel.
struct Planes {
    std::vector<std::vector<float>> channels;
    // The first channel speaks for all of them, because DecodeAll adds the same number of frames
    // to each one.
    size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Decodes everything the feeder gives, `chunk` frames per fill.
VYStatus DecodeAll(SonorelConverterRef c, PacketFeeder& feeder, UInt32 channels, UInt32 chunk, Planes& out) {
    // Starts over: frames that `out` held from an earlier run are dropped.
    out.channels.assign(channels, {});
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(chunk));
    // The buffer list ends in an array whose length depends on the channel count, so its storage
    // is reserved as bytes of the computed size.
    std::vector<uint8_t> listBytes(SonorelBufferListSize(channels));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    for (;;) {
        // The list is filled in afresh for each fill, because the converter replaces mDataByteSize
        // with the bytes it wrote. Otherwise a short fill would leave less room for the next one.
        list->mNumberBuffers = channels;
        for (UInt32 ch = 0; ch < channels; ++ch)
            list->mBuffers[ch] = SonorelBuffer{1, chunk * 4, buffers[ch].data()};
        // Holds the room in frames on the way in and the number of frames written on the way out.
        UInt32 frames = chunk;
        const VYStatus err =
            AudioConverterFillComplexBuffer(c, PacketFeeder::Proc, &feeder, &frames, list, nullptr);
        // Copied before the status is looked at, since a fill that ends with an error may still
        // have decoded frames, and the tests on interrupted and damaged input count on them.
        for (UInt32 ch = 0; ch < channels; ++ch) {
            EXPECT_EQ(list->mBuffers[ch].mDataByteSize, frames * 4);
            out.channels[ch].insert(out.channels[ch].end(), buffers[ch].begin(),
                                    buffers[ch].begin() + frames);
        }
        if (err) return err;
        // Only an empty fill without an error means the end; a fill that is merely short is
        // followed by another.
        if (frames == 0) return kErrNone;
    }
}

// Puts the planes back into the byte layout of ffmpeg's f32le output, one frame after another with
// the channels side by side, and hashes that. The caller must make sure that first + count does
// not go past the decoded frames.
std::string InterleavedLittleEndianMD5(const Planes& p, size_t first, size_t count) {
    MD5 md5;
    std::vector<uint8_t> row(4 * p.channels.size());
    for (size_t i = first; i < first + count; ++i) {
        for (size_t ch = 0; ch < p.channels.size(); ++ch) {
            uint32_t bits;
            // Takes the float's bits unchanged; StoreLE32 then fixes the byte order, so the hash
            // does not depend on the machine's own.
            std::memcpy(&bits, &p.channels[ch][i], 4);
            StoreLE32(row.data() + 4 * ch, bits);
        }
        md5.Update(row.data(), row.size());
    }
    return md5.FinalHex();
}

struct Converter {
    SonorelConverterRef ref = nullptr;
    // Also runs when an ASSERT leaves the test early. A Converter must not be copied, since both
    // copies would dispose of the same ref.
    ~Converter() { AudioConverterDispose(ref); }
};

// Makes a converter as the sound media's audio preparation does: from 'prsd', with the
// cookie, priming method 1.
VYStatus MakeConverter(const SoundFixture& fx, Converter& c, AudioStreamBasicDescription& input) {
    // The handle belongs to this function and is disposed of at one place below. Until then the
    // steps check err and do not return, so no failure can skip the disposal.
    Handle d = fx.NewDescriptionHandle();
    VYStatus err = VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                 kVYSoundDescDecodeStreamDescription,
                                                 sizeof input, &input, nullptr);
    // Stays 0 for a format without a cookie, and then both reading it and setting it are skipped.
    UInt32 size = 0;
    std::vector<uint8_t> cookie;
    if (!err)
        err = VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass,
                                                kVYSoundDescCodecMagicCookie, &size, nullptr);
    cookie.resize(size);
    if (!err && size)
        err = VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                            kVYSoundDescCodecMagicCookie, size, cookie.data(),
                                            nullptr);
    DisposeHandle(d);
    if (err) return err;
    const AudioStreamBasicDescription output = Canonical(input);
    if ((err = AudioConverterNew(&input, &output, &c.ref))) return err;
    // The cookie has to be set before the first fill, because a decoder such as the AAC one cannot
    // start without its configuration.
    if (size && (err = AudioConverterSetProperty(c.ref, kSonorelConverterDecompressionMagicCookie, size,
                                                 cookie.data())))
        return err;
    const UInt32 method = kVYPrimingConverterDrops;
    return AudioConverterSetProperty(c.ref, kSonorelConverterPrimeMethod, sizeof method, &method);
}

TEST(SonorelConverterFixtures, EveryFormatDecodesBitExactAgainstTheReference) {
    for (const std::string& name : SoundFixtureNames()) {
        SCOPED_TRACE(name);
        const SoundFixture fx = LoadSoundFixture(name);
        Converter c;
        AudioStreamBasicDescription input;
        ASSERT_EQ(MakeConverter(fx, c, input), kErrNone);
        SonorelConverterPrimeInfo prime{};
        UInt32 size = sizeof prime;
        // On input `size` is the room offered for the structure.
        ASSERT_EQ(AudioConverterGetProperty(c.ref, kSonorelConverterPrimeInfo, &size, &prime), kErrNone);
        // The library adds no delay: decoded frame t is media frame t.
        EXPECT_EQ(prime.leadingFrames, 0u);
        EXPECT_EQ(prime.trailingFrames, 0u);

        PacketFeeder feeder{&fx, fx.Packets(), input};
        Planes planes;
        // 1000 frames per fill is deliberately out of step with packet lengths such as AAC's 1024,
        // so frames left over from one packet have to be carried into the next fill.
        ASSERT_EQ(DecodeAll(c.ref, feeder, input.mChannelsPerFrame, 1000, planes), kErrNone);
        // The converter keeps the priming frames that the reference leaves out, so the hash starts
        // after them. With 1024 to skip and 44100 in the reference, frames 1024 to 45123 are
        // hashed.
        const size_t skip = static_cast<size_t>(fx.report["skip_samples"].asInt());
        const size_t frames = static_cast<size_t>(fx.report["f32le_frames"].asInt());
        // More frames than needed are fine, as the last packet may be padded. Fewer would make the
        // hash read past the planes, so this has to end the test.
        ASSERT_GE(planes.Frames(), skip + frames);
        EXPECT_EQ(InterleavedLittleEndianMD5(planes, skip, frames), fx.report["f32le_md5"].asString());
        // Once the input has ended, a fill gives nothing more.
        UInt32 more = 16;
        // One block serves all the channels: 16 floats, or 64 bytes, for each, one after another.
        std::vector<float> buffer(16 * input.mChannelsPerFrame);
        std::vector<uint8_t> listBytes(SonorelBufferListSize(input.mChannelsPerFrame));
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
        list->mNumberBuffers = input.mChannelsPerFrame;
        for (UInt32 ch = 0; ch < input.mChannelsPerFrame; ++ch)
            list->mBuffers[ch] = SonorelBuffer{1, 64, buffer.data() + 16 * ch};
        EXPECT_EQ(AudioConverterFillComplexBuffer(c.ref, PacketFeeder::Proc, &feeder, &more, list, nullptr),
                  kErrNone);
        EXPECT_EQ(more, 0u);
    }
}

TEST(SonorelConverterFixtures, AnInputStatusEndsTheFillAndKeepsWhatWasDecoded) {
    // A mix of packets: AAC and FLAC vary in size, while IMA4 and 24-bit PCM have fixed ones.
    for (const char* name : {"aac_stereo.mp4", "ima4.mov", "pcm_s24le.mov", "flac.mp4"}) {
        SCOPED_TRACE(name);
        const SoundFixture fx = LoadSoundFixture(name);
        AudioStreamBasicDescription input;
        // Two converters get the same packets, one without a break and one stopped by a status, so
        // that any difference comes from the interruption.
        Converter whole, broken;
        ASSERT_EQ(MakeConverter(fx, whole, input), kErrNone);
        ASSERT_EQ(MakeConverter(fx, broken, input), kErrNone);
        PacketFeeder a{&fx, fx.Packets(), input}, b{&fx, fx.Packets(), input};
        // With one packet per call `next` passes through each index and meets stopBefore at 2.
        // With the usual three it would go from 0 to 3 and the status would not be sent.
        a.perCall = b.perCall = 1;
        b.statusAt = kErrNoInputYet;
        b.stopBefore = 2;
        Planes reference, interrupted, rest;
        // A fill of 100000 frames is far larger than two packets, so the broken converter is still
        // asking for input in its first fill when the status arrives.
        ASSERT_EQ(DecodeAll(whole.ref, a, input.mChannelsPerFrame, 100000, reference), kErrNone);
        // The fill that meets the status returns it with the frames of the packets before.
        ASSERT_EQ(DecodeAll(broken.ref, b, input.mChannelsPerFrame, 100000, interrupted), kErrNoInputYet);
        EXPECT_GT(interrupted.Frames(), 0u);
        // The next fills go on where it stopped: nothing lost, nothing repeated.
        ASSERT_EQ(DecodeAll(broken.ref, b, input.mChannelsPerFrame, 100000, rest), kErrNone);
        for (UInt32 ch = 0; ch < input.mChannelsPerFrame; ++ch) {
            std::vector<float> joined = interrupted.channels[ch];
            joined.insert(joined.end(), rest.channels[ch].begin(), rest.channels[ch].end());
            EXPECT_EQ(joined, reference.channels[ch]);
        }
    }
}

TEST(SonorelConverterFixtures, InterleavedOutputAndResetRestart) {
    const SoundFixture fx = LoadSoundFixture("alaw.mov");
    AudioStreamBasicDescription input;
    Converter planar;
    ASSERT_EQ(MakeConverter(fx, planar, input), kErrNone);
    PacketFeeder a{&fx, fx.Packets(), input};
    Planes reference;
    // The channel count is written as 2 here and in the loop below, so this fixture has to be
    // stereo.
    ASSERT_EQ(DecodeAll(planar.ref, a, 2, 777, reference), kErrNone);

    Converter c;
    const AudioStreamBasicDescription out = Canonical(input, true);
    ASSERT_EQ(AudioConverterNew(&input, &out, &c.ref), kErrNone);
    for (int pass = 0; pass < 2; ++pass) {
        // A new feeder rewinds the packets for the second pass; the reset below rewinds only the
        // converter.
        PacketFeeder feeder{&fx, fx.Packets(), input};
        // Room for the whole reference and 32 frames more: the extra 64 floats are 32 for each of
        // the two channels.
        std::vector<float> frames(2 * reference.Frames() + 64);
        // Interleaved output uses a single buffer that holds both channels, where the planar runs
        // have one buffer per channel.
        AudioBufferList list{1, {{2, static_cast<UInt32>(frames.size() * 4), frames.data()}}};
        // Asks for 32 frames more than there are, so a count equal to the reference shows that the
        // fill stopped at the end of the input and not at the end of the room.
        UInt32 n = static_cast<UInt32>(reference.Frames() + 32);
        ASSERT_EQ(AudioConverterFillComplexBuffer(c.ref, PacketFeeder::Proc, &feeder, &n, &list, nullptr),
                  kErrNone);
        ASSERT_EQ(n, reference.Frames());
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(frames[2 * i], reference.channels[0][i]);
            ASSERT_EQ(frames[2 * i + 1], reference.channels[1][i]);
        }
        // The pass ran into the end of the input, after which a converter gives nothing more until
        // it is reset.
        ASSERT_EQ(SonorelConverterReset(c.ref), kErrNone);  // the second pass starts over
    }
}

TEST(SonorelConverterFormats, RefusedFormatsAndShapes) {
    // 16-bit stereo integers: 2 channels of 2 bytes make 4 bytes per frame, and a packet is one
    // frame. The rows below vary this shape.
    AudioStreamBasicDescription in{44100,
                                   kSonorelFormatLinearPCM,
                                   kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked,
                                   4,
                                   1,
                                   4,
                                   2,
                                   16,
                                   0};
    const AudioStreamBasicDescription out = Canonical(in);
    struct Case {
        const char* name;
        SonorelFormatID format;
        SonorelFormatFlags flags;
        UInt32 bits, bytesPerFrame;
        double rate;
        UInt32 outChannels;
        VYStatus expected;
    };
    // In "frame size out of step" two 16-bit channels need 4 bytes, and 6 do not fit them. The
    // last row asks for 44100 * 300 = 13230000 Hz, a ratio of 300.
    const Case cases[] = {
        {"16-bit little-endian", kSonorelFormatLinearPCM, in.mFormatFlags, 16, 4, 44100, 2, kErrNone},
        {"MP3 (only a sound decompressor decodes it)", kSonorelFormatMPEGLayer3, 0, 0, 0, 44100, 2,
         kSonorelConverterErr_FormatNotSupported},
        {"MP3 in a wave header", kSonorelFormatMP3InWave, 0, 0, 0, 44100, 2,
         kSonorelConverterErr_FormatNotSupported},
        {"MS ADPCM", kSonorelFormatMSADPCM, 0, 0, 0, 44100, 2, kSonorelConverterErr_FormatNotSupported},
        {"IMA in a wave header", kSonorelFormatDVIIntelIMA, 0, 0, 0, 44100, 2,
         kSonorelConverterErr_FormatNotSupported},
        {"PureVoice", FourCC("Qclp"), 0, 0, 0, 44100, 2, kSonorelConverterErr_FormatNotSupported},
        {"QDesign", FourCC("QDM2"), 0, 0, 0, 44100, 2, kSonorelConverterErr_FormatNotSupported},
        {"12-bit integers", kSonorelFormatLinearPCM, in.mFormatFlags, 12, 4, 44100, 2,
         kSonorelConverterErr_FormatNotSupported},
        {"frame size out of step", kSonorelFormatLinearPCM, in.mFormatFlags, 16, 6, 44100, 2,
         kSonorelConverterErr_FormatNotSupported},
        {"another rate (resampled)", kSonorelFormatLinearPCM, in.mFormatFlags, 16, 4, 48000, 2, kErrNone},
        {"another channel count (mixed)", kSonorelFormatLinearPCM, in.mFormatFlags, 16, 4, 44100, 1, kErrNone},
        {"a rate ratio past 256", kSonorelFormatLinearPCM, in.mFormatFlags, 16, 4, 44100.0 * 300, 2,
         kSonorelConverterErr_FormatNotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the good 16-bit shape and changes only the fields of the row; the source
        // keeps its rate, its two channels and one frame per packet.
        AudioStreamBasicDescription source = in;
        source.mFormatID = c.format;
        source.mFormatFlags = c.flags;
        source.mBitsPerChannel = c.bits;
        source.mBytesPerFrame = source.mBytesPerPacket = c.bytesPerFrame;
        AudioStreamBasicDescription dest = out;
        dest.mSampleRate = c.rate;
        dest.mChannelsPerFrame = c.outChannels;
        // A made-up pointer that is not null, so the check below shows that a refusal really
        // clears it. AudioConverterNew has to replace it in either case, because it is disposed of
        // at the end of the turn.
        SonorelConverterRef ref = reinterpret_cast<SonorelConverterRef>(1);
        EXPECT_EQ(AudioConverterNew(&source, &dest, &ref), c.expected);
        if (c.expected) { EXPECT_EQ(ref, nullptr); }
        AudioConverterDispose(ref);
    }
    // Output in a non-canonical format (big-endian float on this machine) is written as such;
    // one no stored shape has is refused.
    AudioStreamBasicDescription other = out;
    // Flips the byte order whichever it was, so the result differs from the canonical format.
    other.mFormatFlags ^= kSonorelFormatFlagIsBigEndian;
    SonorelConverterRef ref = nullptr;
    EXPECT_EQ(AudioConverterNew(&in, &other, &ref), kErrNone);
    AudioConverterDispose(ref);
    // There is no 48-bit float, so the output side is checked as strictly as the input side.
    other.mBitsPerChannel = 48;
    EXPECT_EQ(AudioConverterNew(&in, &other, &ref), kSonorelConverterErr_FormatNotSupported);
}

TEST(SonorelConverterPCM, EveryShapeScalesAsTheReferenceDoes) {
    // One frame of two channels per shape, at the extremes and in between.
    struct Case {
        const char* name;
        SonorelFormatFlags flags;
        UInt32 bits;
        std::vector<uint8_t> bytes;  // two samples
        float left, right;
    };
    constexpr SonorelFormatFlags S = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked;
    constexpr SonorelFormatFlags F = kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsPacked;
    constexpr SonorelFormatFlags BE = kSonorelFormatFlagIsBigEndian;
    // Integers are divided by half their range: 0xFFFF in 16 bits is -1 and gives -1/32768.
    // Unsigned bytes are first moved down by 128, so 0xFF becomes 127/128. The largest 32-bit
    // integer needs more digits than a float has and rounds to 1.0. The first 64-bit sample lies
    // just above 1 and rounds to 1.0 in the same way.
    const Case cases[] = {
        {"u8", kSonorelFormatFlagIsPacked, 8, {0x00, 0xFF}, -1.0f, 127 / 128.0f},
        {"s8", S, 8, {0x80, 0x7F}, -1.0f, 127 / 128.0f},
        {"s16be", S | BE, 16, {0x80, 0x00, 0x40, 0x00}, -1.0f, 0.5f},
        {"s16le", S, 16, {0x00, 0x80, 0xFF, 0xFF}, -1.0f, -1 / 32768.0f},
        {"s24be", S | BE, 24, {0x80, 0x00, 0x00, 0x00, 0x00, 0x01}, -1.0f, 1 / 8388608.0f},
        {"s24le", S, 24, {0x01, 0x00, 0x00, 0xFF, 0xFF, 0x7F}, 1 / 8388608.0f, 8388607 / 8388608.0f},
        {"s32be", S | BE, 32, {0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}, -1.0f, 1.0f},  // rounds to 1.0
        {"s32le", S, 32, {0, 0, 0, 0xC0, 1, 0, 0, 0}, -0.5f, 1 / 2147483648.0f},
        {"f32be", F | BE, 32, {0x3F, 0x80, 0, 0, 0xBF, 0x00, 0, 0}, 1.0f, -0.5f},
        {"f32le", F, 32, {0, 0, 0x80, 0x3F, 0, 0, 0, 0xBF}, 1.0f, -0.5f},
        {"f64be", F | BE, 64, {0x3F, 0xF0, 0, 0, 0, 0, 0, 1, 0xBF, 0xE0, 0, 0, 0, 0, 0, 0}, 1.0f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two channels of bits / 8 bytes each: 24 bits give 6 bytes per frame.
        const UInt32 frameBytes = c.bits / 4;
        AudioStreamBasicDescription in{
            8000, kSonorelFormatLinearPCM, c.flags, frameBytes, 1, frameBytes, 2, c.bits, 0};
        const AudioStreamBasicDescription out = Canonical(in);
        Converter conv;
        ASSERT_EQ(AudioConverterNew(&in, &out, &conv.ref), kErrNone);
        struct Source {
            const Case* c;
            // Set after the first call, so the source gives its single frame once and then answers
            // 0 packets, the end of the input.
            bool given = false;
            static VYStatus Proc(SonorelConverterRef, UInt32* n, AudioBufferList* data,
                                 SonorelStreamPacketDescription**, void* user) {
                auto* self = static_cast<Source*>(user);
                *n = self->given ? 0 : 1;
                // The buffer's pointer is not const, hence the cast; the bytes belong to the table
                // and must only be read.
                data->mBuffers[0].mData = const_cast<uint8_t*>(self->c->bytes.data());
                data->mBuffers[0].mDataByteSize = static_cast<UInt32>(self->c->bytes.size());
                self->given = true;
                return kErrNone;
            }
        } source{&c};
        // 9 lies outside the range of the expected results, so an output that was not written
        // shows at once.
        float l = 9, r = 9;
        uint8_t listBytes[SonorelBufferListSize(2)];
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes);
        list->mNumberBuffers = 2;
        list->mBuffers[0] = SonorelBuffer{1, 4, &l};
        list->mBuffers[1] = SonorelBuffer{1, 4, &r};
        UInt32 frames = 1;
        ASSERT_EQ(AudioConverterFillComplexBuffer(conv.ref, Source::Proc, &source, &frames, list, nullptr),
                  kErrNone);
        ASSERT_EQ(frames, 1u);
        // Exact comparison is right here: the expected fractions are over powers of two and fit a
        // float without rounding.
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
    }
}

TEST(SonorelConverterProperties, CookiePrimingAndPacketDescriptions) {
    const SoundFixture fx = LoadSoundFixture("aac_stereo.mp4");
    AudioStreamBasicDescription input;
    Converter c;
    ASSERT_EQ(MakeConverter(fx, c, input), kErrNone);
    UInt32 word = 0, size = sizeof word;
    ASSERT_EQ(
        AudioConverterGetProperty(c.ref, kSonorelConverterPropertyRequiresPacketDescription, &size, &word),
        kErrNone);
    // AAC packets differ in size, so the converter cannot find their limits without descriptions.
    EXPECT_EQ(word, 1u);
    // Refused although it writes the value just read: the property is worked out from the input
    // format and cannot be set.
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterPropertyRequiresPacketDescription, 4, &word),
              kErrPropertyReadOnly);
    word = 3;
    // The priming method is checked when it is set, and 3 is not one of those accepted.
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterPrimeMethod, 4, &word), kErrParam);
    word = 1;
    // This switch is accepted although the input is AAC and not AC-3.
    EXPECT_EQ(AudioConverterSetProperty(c.ref, kSonorelConverterPropertyAC3PassThrough, 4, &word), kErrNone);
    EXPECT_EQ(AudioConverterGetProperty(c.ref, FourCC("zzzz"), &size, &word), kErrPropertyNotSupported);
    UInt32 cookieSize = 0;
    ASSERT_EQ(
        SonorelConverterGetPropertyInfo(c.ref, kSonorelConverterDecompressionMagicCookie, &cookieSize, nullptr),
        kErrNone);
    EXPECT_EQ(cookieSize, 54u - 8);

    // Without its configuration the AAC decoder cannot start: the fill says so.
    Converter bare;
    const AudioStreamBasicDescription out = Canonical(input);
    ASSERT_EQ(AudioConverterNew(&input, &out, &bare.ref), kErrNone);
    PacketFeeder feeder{&fx, fx.Packets(), input};
    Planes planes;
    EXPECT_NE(DecodeAll(bare.ref, feeder, 2, 1024, planes), kErrNone);

    // A damaged packet ends the fill with the decoder's error, keeping the frames before it.
    PacketFeeder damaged{&fx, fx.Packets(), input};
    damaged.perCall = 1;
    // The damage goes into a copy, so fx keeps its good bytes and the new converter is set up from
    // an intact description.
    SoundFixture copy = fx;
    const auto p = copy.Packets()[3];
    // Only the bytes of the fourth packet are overwritten; offsets and sizes stay the same, so the
    // packet list taken from fx still fits the copy.
    std::fill(copy.file.begin() + static_cast<ptrdiff_t>(p.offset),
              copy.file.begin() + static_cast<ptrdiff_t>(p.offset + p.size), 0xFF);
    // The feeder now reads from the copy, which must therefore live until the decoding is done.
    damaged.fx = &copy;
    Converter c2;
    ASSERT_EQ(MakeConverter(fx, c2, input), kErrNone);
    EXPECT_EQ(DecodeAll(c2.ref, damaged, 2, 100000, planes), kErrCodecBadData);
    // Packets 0 to 2 were good, and at 1024 frames each they give 3072 frames.
    EXPECT_EQ(planes.Frames(), 3u * 1024);
}

TEST(AudioDecoders, RegisteredThreadSafeByFormat) {
    ASSERT_EQ(VYRegisterHostAudioDecoders(), kErrNone);
    for (OSType format :
         {kSonorelFormatULaw, kSonorelFormatALaw, kSonorelFormatIMA4, kSonorelFormatMPEG4AAC, kSonorelFormatMPEG4AAC_HE,
          kSonorelFormatMPEG4AAC_HE_V2, kSonorelFormatLossless, kSonorelFormatAC3, kSonorelFormatFLAC}) {
        SCOPED_TRACE(FourCCString(format));
        // The last two fields are the wanted flags and the mask of flags that count. With both
        // bits in the mask and only the thread-safe one wanted, a component matches if it is
        // marked thread-safe and not marked missing. The 0 before them accepts any manufacturer.
        const ComponentDescription looking{kAudioDecoderComponentType, format, 0,
                                           kSonorelCodecComponentThreadSafe,
                                           kSonorelCodecComponentThreadSafe | kSonorelCodecComponentMissing};
        EXPECT_EQ(CountComponents(&looking), 1);
    }
    // With a mask of 0 no flag counts, so finding none means that there is no MP3 decoder of this
    // type at all, whatever its flags.
    const ComponentDescription mp3{kAudioDecoderComponentType, kSonorelFormatMPEGLayer3, 0, 0, 0};
    EXPECT_EQ(CountComponents(&mp3), 0);
}

}  // namespace
