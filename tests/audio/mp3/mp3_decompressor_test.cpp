// The MP3 sound decompressor: whole files decoded in packet and byte mode against ffmpeg's
// decode, the packet pull, gap markers, StopSource, pass-through, and the 'wave' and 'cmfa'
// information.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/mp3/mp3_decompressor.h"
#include "audio/mp3/mp3_format.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/compression_info.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/sound_records.h"
#include "tests/support/tool_run.h"

namespace {

constexpr OSType kMp3InWave = FourCC("ms\0U");
constexpr OSType kMp3 = FourCC(".mp3");

tagMPEGLAYER3WAVEFORMAT Format(UInt16 channels, UInt32 rate, UInt32 bitRate, UInt16 blockSize, UInt16 fpb,
                               UInt32 flags) {
    tagMPEGLAYER3WAVEFORMAT f;
    f.wFormatTag = kWaveFormatMpegLayer3;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = bitRate / 8;
    f.nBlockAlign = 1;
    f.cbSize = 12;
    f.wID = 1;
    f.fdwFlags = flags;
    f.nBlockSize = blockSize;
    f.nFramesPerBlock = fpb;
    return f;
}

// 'frma', the format's atom with the record, 'enda' and the terminator, as a description holds them.
std::vector<UInt8> WaveAtoms(OSType format, const tagMPEGLAYER3WAVEFORMAT& f, UInt16 enda = 0,
                             OSType frma = 0) {
    std::vector<UInt8> a(68);
    StoreBE32(&a[0], 12);
    StoreBE32(&a[4], FourCC("frma"));
    StoreBE32(&a[8], frma ? frma : format);
    StoreBE32(&a[12], 38);
    StoreBE32(&a[16], format);
    StoreMpegLayer3WaveFormat(f, &a[20]);
    StoreBE32(&a[50], 10);
    StoreBE32(&a[54], FourCC("enda"));
    StoreBE16(&a[58], enda);
    StoreBE32(&a[60], 8);
    return a;
}

struct Decomp {
    ComponentInstance ci = nullptr;
    ScriptedSource source;
    ~Decomp() { CloseComponent(ci); }
    void Open(OSType subtype) {
        ASSERT_EQ(OpenADefaultComponent(kSoundDecompressorComponentType, subtype, &ci), kErrNone);
    }
    // The chain first, then the stream's parameters (SetSource starts a stream afresh).
    void Start(std::vector<UInt8>* wave = nullptr) {
        ASSERT_EQ(SoundComponentSetSource(ci, nullptr, source.Open()), kErrNone);
        if (wave) { ASSERT_EQ(SoundComponentSetInfo(ci, nullptr, FourCC("wave"), wave->data()), kErrNone); }
    }
};

// Pulls every record: the output's samples as host integers (from 'twos') and each record's count.
std::vector<int16_t> PullAll(ComponentInstance ci, std::vector<SInt32>* counts, VYStatus* last) {
    std::vector<int16_t> all;
    *last = kErrNone;
    for (int guard = 0; guard < 100000; ++guard) {
        SoundComponentData* out = nullptr;
        *last = static_cast<VYStatus>(SoundComponentGetSourceData(ci, &out));
        if (*last || !out) break;
        if (counts) counts->push_back(out->sampleCount);
        if (out->sampleCount == 0) break;
        EXPECT_EQ(out->format, FourCC("twos"));
        const size_t n = static_cast<size_t>(out->sampleCount) * out->numChannels;
        for (size_t i = 0; i < n; ++i)
            all.push_back(static_cast<int16_t>(LoadBE16(out->buffer + 2 * i)));
    }
    return all;
}

// Against ffmpeg's decode of every frame (no gapless trimming: -flags2 +skip_manual); an
// info frame ("Xing"), which ffmpeg does not decode, comes first in ours as a frame of its own.
void CompareWithFfmpeg(const std::string& path, std::vector<int16_t> ours, size_t infoFrameSamples) {
    std::vector<int16_t> theirs;
    const ToolRun run = RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -flags2 +skip_manual -i " +
                                   ShellQuoted(path) + " -f s16le -");
    ASSERT_EQ(run.status, 0);
    theirs.resize(run.out.size() / 2);
    for (size_t i = 0; i < theirs.size(); ++i)
        theirs[i] = static_cast<int16_t>(LoadLE16(reinterpret_cast<const UInt8*>(run.out.data()) + 2 * i));
    ASSERT_GE(ours.size(), infoFrameSamples);
    ours.erase(ours.begin(), ours.begin() + static_cast<long>(infoFrameSamples));
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    EXPECT_LE(worst, 2);
}

// A whole constant-rate file as the importer describes it ('ms' 0 'U', 417-byte packets of one
// frame per channel) in one record, packet by packet, and as records of 1500 bytes, the pieces
// the audio preparation cuts packets into; a variable file ('.mp3') in such records. Each is
// ffmpeg's decode, the last frame too: the padded frames outgrow the 834-byte packets, so a
// record ends in part of one. Streams whose descriptions carry no 'wave' information (as other
// writers make them) take their parameters from the records and the frame headers: a stereo
// file decodes as with them, and a one-channel stream in two-channel records plays on both.
TEST(Mp3Decompressor, FilesDecodeAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* name;
        OSType format;
        tagMPEGLAYER3WAVEFORMAT wave;  // its channels and rate are the records'
        size_t recordBytes;            // 0: packets of the whole file in one record
        bool withWave;
    };
    const Case cases[] = {
        {"cbr128_44k.mp3", kMp3InWave, Format(2, 44100, 128000, 417, 1, 0), 0, true},
        {"cbr128_44k.mp3", kMp3InWave, Format(2, 44100, 128000, 417, 1, 0), 1500, true},
        {"vbr_xing.mp3", kMp3, Format(2, 44100, 190000, 1, 1, kMpegLayer3VariablePackets), 1500, true},
        {"mpeg2_22k.mp3", kMp3, Format(2, 22050, 64000, 1, 1, kMpegLayer3VariablePackets), 1500, true},
        {"mpeg2_22k.mp3", kMp3, Format(2, 22050, 0, 0, 0, 0), 1500, false},
        {"mpeg25_8k_mono.mp3", kMp3, Format(2, 8000, 0, 0, 0, 0), 1500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.withWave ? "" : " without 'wave'"));
        Mp3Fixture f = LoadMp3Fixture(c.name);
        Decomp d;
        ASSERT_NO_FATAL_FAILURE(d.Open(c.format));
        std::vector<UInt8> wave = WaveAtoms(c.format, c.wave);
        const SInt16 ch = static_cast<SInt16>(c.wave.nChannels);
        if (c.recordBytes == 0) {
            // Packets of 834 bytes hold 2304 sample frames.
            const SInt32 packets = static_cast<SInt32>((f.bytes.size() + 833) / 834);
            d.source.records.push_back(SoundRecord(c.format, ch, packets * 2304, f.bytes.data(),
                                                   static_cast<SInt32>(f.bytes.size()),
                                                   c.wave.nSamplesPerSec));
        } else {
            for (size_t at = 0; at < f.bytes.size(); at += c.recordBytes) {
                const SInt32 n = static_cast<SInt32>(std::min(c.recordBytes, f.bytes.size() - at));
                d.source.records.push_back(
                    SoundRecord(c.format, ch, 1152, f.bytes.data() + at, n, c.wave.nSamplesPerSec));
            }
        }
        ASSERT_NO_FATAL_FAILURE(d.Start(c.withWave ? &wave : nullptr));
        VYStatus last = kErrNone;
        std::vector<SInt32> counts;
        std::vector<int16_t> ours = PullAll(d.ci, &counts, &last);
        EXPECT_EQ(last, kErrNone);
        if (f.probe["channels"].asInt() == 1) {
            std::vector<int16_t> left;
            for (size_t i = 0; i + 1 < ours.size(); i += 2) {
                ASSERT_EQ(ours[i], ours[i + 1]) << i;
                left.push_back(ours[i]);
            }
            ours = left;
        }
        const bool info = std::string(c.name) == "vbr_xing.mp3";
        ASSERT_NO_FATAL_FAILURE(CompareWithFfmpeg(f.path, ours, info ? 1152u * ch : 0u));
    }
}

// One packet-mode pull of a 128 kbit/s stereo stream takes one 834-byte packet (two frames).
TEST(Mp3Decompressor, PacketPullTakesOnePacket) {
    Mp3Fixture f = LoadMp3Fixture("cbr128_44k.mp3");
    Decomp d;
    ASSERT_NO_FATAL_FAILURE(d.Open(kMp3InWave));
    std::vector<UInt8> wave = WaveAtoms(kMp3InWave, Format(2, 44100, 128000, 417, 1, 0));
    d.source.records.push_back(SoundRecord(kMp3InWave, 2, 10 * 2304, f.bytes.data(), 10 * 834, 44100));
    ASSERT_NO_FATAL_FAILURE(d.Start(&wave));
    SoundComponentData* out = nullptr;
    ASSERT_EQ(SoundComponentGetSourceData(d.ci, &out), kErrNone);
    ASSERT_NE(out, nullptr);
    EXPECT_GT(out->sampleCount, 0);
    EXPECT_LE(out->sampleCount, 2304);
    const ExtendedSoundComponentData& held = d.source.records[0];
    (void)held;
    CompressionInfo info{};
    ASSERT_EQ(SoundComponentGetInfo(d.ci, nullptr, FourCC("cmfa"), &info), kErrNone);
    EXPECT_EQ(info.bytesPerFrame, 834);
}

// A record of gap markers on a 22050 Hz mono stream: each becomes a minimal frame (26 bytes,
// 0xff 0xf2 0x10 0xc0 0xca 0xfe, a CRC that does not match), decoded as concealed silence.
TEST(Mp3Decompressor, GapMarkersBecomeConcealedFrames) {
    UInt32 header = 0;
    SInt32 length = 0;
    ASSERT_TRUE(Mp3GapFrame(22050, &header, &length));
    EXPECT_EQ(header | 0xC0, 0xFFF210C0u);
    EXPECT_EQ(length, 26);
    EXPECT_FALSE(Mp3GapFrame(44000, &header, &length));

    constexpr int kPackets = 16;
    std::vector<UInt8> data(static_cast<size_t>(kPackets) * 26);
    for (int i = 0; i < kPackets; ++i)
        std::memcpy(&data[static_cast<size_t>(i) * 26], kMp3GapMarker, 8);
    Decomp d;
    ASSERT_NO_FATAL_FAILURE(d.Open(kMp3InWave));
    std::vector<UInt8> wave = WaveAtoms(kMp3InWave, Format(1, 22050, 8000, 26, 1, 0));
    d.source.records.push_back(
        SoundRecord(kMp3InWave, 1, kPackets * 576, data.data(), static_cast<SInt32>(data.size()), 22050));
    ASSERT_NO_FATAL_FAILURE(d.Start(&wave));
    VYStatus last = kErrNone;
    const std::vector<int16_t> out = PullAll(d.ci, nullptr, &last);
    EXPECT_EQ(last, kErrNone);
    EXPECT_GE(out.size(), static_cast<size_t>(kPackets - 1) * 576);
    EXPECT_LE(out.size(), static_cast<size_t>(kPackets) * 576);
    EXPECT_EQ(out.size() % 576, 0u);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);
}

// StopSource drops what the decoder holds: the next pull starts from a fresh sync, decoding
// the frames from there as a new decompressor does.
TEST(Mp3Decompressor, StopSourceResynchronises) {
    Mp3Fixture f = LoadMp3Fixture("vbr_xing.mp3");
    const std::vector<Mp3Fixture::Packet> packets = f.Packets();
    ASSERT_GT(packets.size(), 30u);
    const size_t cut = packets[20].offset + 100;  // inside frame 20
    const size_t resume = packets[25].offset;
    auto run = [&](bool stopFirst) {
        Decomp d;
        EXPECT_NO_FATAL_FAILURE(d.Open(kMp3));
        std::vector<UInt8> wave = WaveAtoms(kMp3, Format(2, 44100, 190000, 1, 1, kMpegLayer3VariablePackets));
        if (stopFirst)
            d.source.records.push_back(SoundRecord(kMp3, 2, 1152, f.bytes.data(), static_cast<SInt32>(cut)));
        d.source.records.push_back(SoundRecord(kMp3, 2, 1152, f.bytes.data() + resume,
                                               static_cast<SInt32>(f.bytes.size() - resume)));
        EXPECT_NO_FATAL_FAILURE(d.Start(&wave));
        if (stopFirst) {
            for (int i = 0; i < 8; ++i) {
                SoundComponentData* out = nullptr;
                EXPECT_EQ(SoundComponentGetSourceData(d.ci, &out), kErrNone);
            }
            SoundSource none = nullptr;
            EXPECT_EQ(SoundComponentStopSource(d.ci, 1, &none), kErrNone);
            // The first record's rest is dropped with the decoder's input.
            d.source.next = 1;
        }
        VYStatus last = kErrNone;
        return PullAll(d.ci, nullptr, &last);
    };
    const std::vector<int16_t> fresh = run(false);
    const std::vector<int16_t> resumed = run(true);
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(resumed == fresh) << resumed.size() << " vs " << fresh.size();
}

TEST(Mp3Decompressor, PassThroughAndEarlyInformation) {
    Decomp d;
    ASSERT_NO_FATAL_FAILURE(d.Open(kMp3InWave));
    // No 'wave' information yet: GetInfo 'wave' is refused; a first record that names no rate
    // leaves nothing to configure the decoder with, and the pull answers -50.
    Handle h = nullptr;
    EXPECT_EQ(SoundComponentGetInfo(d.ci, nullptr, FourCC("wave"), &h), kErrParam);
    EXPECT_EQ(h, nullptr);
    UInt8 pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    UInt8 mp3[834] = {};
    d.source.records.push_back(SoundRecord(kMp3InWave, 2, 2304, mp3, sizeof mp3, 0));
    d.source.records.push_back(SoundRecord(FourCC("twos"), 2, 2, pcm, sizeof pcm, 44100));
    ASSERT_NO_FATAL_FAILURE(d.Start());
    SoundComponentData* out = nullptr;
    EXPECT_EQ(SoundComponentGetSourceData(d.ci, &out), kErrParam);
    // Later pulls decode with the defaults: the zero packet yields nothing, and the 'twos'
    // record comes through untouched.
    CompressionInfo info{};
    ASSERT_EQ(SoundComponentGetInfo(d.ci, nullptr, FourCC("cmfa"), &info), kErrNone);
    EXPECT_EQ(info.compressionID, -1);
    EXPECT_EQ(info.samplesPerPacket, 2304);
    EXPECT_EQ(info.bytesPerFrame, 834);
    for (int i = 0; i < 4 && (!out || out->buffer != pcm); ++i)
        ASSERT_EQ(SoundComponentGetSourceData(d.ci, &out), kErrNone);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, FourCC("twos"));
    EXPECT_EQ(out->buffer, pcm);
    EXPECT_EQ(out->sampleCount, 2);
}

// SetInfo 'wave': the statuses of bad lists, and values a file cannot be trusted with.
TEST(Mp3Decompressor, WaveInformationChecks) {
    const tagMPEGLAYER3WAVEFORMAT good = Format(2, 44100, 128000, 417, 1, 0);
    struct Case {
        const char* what;
        std::vector<UInt8> atoms;
        VYStatus want;
    };
    std::vector<Case> cases;
    cases.push_back({"good", WaveAtoms(kMp3InWave, good), kErrNone});
    cases.push_back({"little-endian data", WaveAtoms(kMp3InWave, good, 1), kErrParam});
    cases.push_back({"other frma", WaveAtoms(kMp3InWave, good, 0, FourCC(".mp3")), kErrFormatUnsupported});
    tagMPEGLAYER3WAVEFORMAT other = good;
    other.wFormatTag = 0x0050;
    cases.push_back({"other format tag", WaveAtoms(kMp3InWave, other), kErrParam});
    tagMPEGLAYER3WAVEFORMAT bigBlock = good;
    bigBlock.nBlockSize = 8193;
    cases.push_back({"block above the input ring", WaveAtoms(kMp3InWave, bigBlock), kErrParam});
    tagMPEGLAYER3WAVEFORMAT manyFrames = good;
    manyFrames.nFramesPerBlock = 29;  // 29 x 1152 x 2 > 65535
    cases.push_back({"packet samples past 16 bits", WaveAtoms(kMp3InWave, manyFrames), kErrParam});
    tagMPEGLAYER3WAVEFORMAT pastOutput = good;
    pastOutput.nFramesPerBlock = 9;  // 9 x 2304 x 2 bytes > 36864
    cases.push_back({"packet past the output area", WaveAtoms(kMp3InWave, pastOutput), kErrParam});
    std::vector<UInt8> shortAtom = WaveAtoms(kMp3InWave, good);
    StoreBE32(&shortAtom[50], 6);
    cases.push_back({"atom under 8 bytes", shortAtom, kErrMalformedAtom});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decomp d;
        ASSERT_NO_FATAL_FAILURE(d.Open(kMp3InWave));
        EXPECT_EQ(SoundComponentSetInfo(d.ci, nullptr, FourCC("wave"), c.atoms.data()), c.want);
        if (c.want == kErrNone) {
            // GetInfo 'wave' gives the same 68 bytes back.
            Handle h = nullptr;
            ASSERT_EQ(SoundComponentGetInfo(d.ci, nullptr, FourCC("wave"), &h), kErrNone);
            ASSERT_EQ(GetHandleSize(h), 68);
            EXPECT_EQ(std::memcmp(*h, c.atoms.data(), 68), 0);
            DisposeHandle(h);
        }
    }
}

// 'cmfa' derived from the stream: fixed and variable packets, a block size from the bit rate.
TEST(Mp3Decompressor, CompressionInformation) {
    struct Case {
        OSType format;
        tagMPEGLAYER3WAVEFORMAT wave;
        SInt16 id;
        UInt16 samples, bytesPerPacket, bytesPerFrame;
    };
    const Case cases[] = {
        {kMp3InWave, Format(2, 44100, 128000, 417, 1, 0), -1, 2304, 417, 834},
        {kMp3InWave, Format(1, 44100, 128000, 1, 1, 0), -1, 1152, 417, 417},
        {kMp3InWave, Format(2, 22050, 64000, 1, 2, 0), -1, 2304, 416, 832},
        {kMp3, Format(2, 44100, 190000, 1, 1, kMpegLayer3VariablePackets), -2, 1152, 620, 1240},
        {kMp3, Format(1, 11025, 32000, 1, 1, kMpegLayer3VariablePackets), -2, 576, 208, 208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        Decomp d;
        ASSERT_NO_FATAL_FAILURE(d.Open(c.format));
        std::vector<UInt8> wave = WaveAtoms(c.format, c.wave);
        ASSERT_EQ(SoundComponentSetInfo(d.ci, nullptr, FourCC("wave"), wave.data()), kErrNone);
        CompressionInfo info{};
        ASSERT_EQ(SoundComponentGetInfo(d.ci, nullptr, FourCC("cmfa"), &info), kErrNone);
        EXPECT_EQ(info.recordSize, 20);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.compressionID, c.id);
        EXPECT_EQ(info.samplesPerPacket, c.samples);
        EXPECT_EQ(info.bytesPerPacket, c.bytesPerPacket);
        EXPECT_EQ(info.bytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(info.bytesPerSample, 2);
    }
    // SetOutput writes the largest output into the request and takes only its own format.
    Decomp d;
    ASSERT_NO_FATAL_FAILURE(d.Open(kMp3));
    SoundComponentData want{};
    want.format = FourCC("twos");
    want.sampleSize = 16;
    SoundComponentData* actual = nullptr;
    EXPECT_EQ(SoundComponentSetOutput(d.ci, &want, &actual), kErrNone);
    EXPECT_EQ(want.sampleCount, 4608);
    want.sampleSize = 8;
    EXPECT_EQ(SoundComponentSetOutput(d.ci, &want, &actual), kErrParam);
    EXPECT_EQ(GetComponentVersion(d.ci), static_cast<SInt32>(kMp3DecompressorVersion));
}

}  // namespace

namespace {

// Register declines without the sound components (bit 3 of 'snd ') or before sound manager 3.0.3.
TEST(Mp3Decompressor, RegistersWithSoundManager303AndLater) {
    struct Case {
        SInt32 gestalt;
        UInt32 version;
        VYStatus want;  // 0: register, 1: do not
    };
    const Case cases[] = {
        {0xC, 0x03608000, 0}, {0xC, 0x03030000, 0}, {0xC, 0x04000000, 0},
        {0xC, 0x03020000, 1}, {0xC, 0x02FF0000, 1}, {0x4, 0x03608000, 1},
    };
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kSoundDecompressorComponentType, FourCC(".mp3"), &ci), kErrNone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        VYSetGestalt(FourCC("snd "), c.gestalt);
        VYSetSoundManagerVersion(c.version);
        EXPECT_EQ(CallComponentRegister(ci), c.want);
    }
    VYSetGestalt(FourCC("snd "), 0xC);
    VYSetSoundManagerVersion(kVYSoundManagerVersion);
    CloseComponent(ci);
}

}  // namespace
