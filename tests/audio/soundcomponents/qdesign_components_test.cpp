// The QDesign Music components: their configuration words and what they give, the 'wave'
// atoms in and out, hostile words refused with the old ones kept, the decoders' pull over the
// kit (the system codec library's decoders behind it), registration by sound manager version,
// and the compressor's five-packet window over a kit double.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/soundcomponents/qdesign_components.h"
#include "host/audio/qdesign/qdesign_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/compression_info.h"
#include "tests/support/random_bytes.h"
#include "tests/support/sound_records.h"

namespace {

// Drives the QDesign decoders and encoder through two layers: the codec kit's own functions, and
// the sound component calls that sit on top. QDesignAtoms builds the 'wave' bytes that configure a
// component, and InfoOf reads back the compression information that results. Sources are scripted
// records, so a test decides exactly how much data a component can pull. The encoder tests install
// a kit double first, since the encoder does not open without one, and uninstall it at the end
// because the kit is shared by later tests. The double logs its inputs in a global that the window
// test resets and inspects.
constexpr OSType kQDMC = FourCC("QDMC");
constexpr OSType kQDM2 = FourCC("QDM2");

// Builds a big-endian atom list: a 12-byte 'frma', an optional 'QDCA' of 8 header bytes plus 4 per
// word, and an 8-byte terminator. Seven words give 12 + 36 + 8 = 56 bytes, with the 'QDCA' size at
// offset 12 and its first word at offset 20. The word count is not checked, so a test can pass too
// few on purpose.
std::vector<UInt8> QDesignAtoms(OSType frma, const std::vector<UInt32>& words, bool withQDCA = true) {
    std::vector<UInt8> a(12, 0);
    StoreBE32(&a[0], 12);
    StoreBE32(&a[4], FourCC("frma"));
    StoreBE32(&a[8], frma);
    if (withQDCA) {
        std::vector<UInt8> q(8 + 4 * words.size());
        StoreBE32(&q[0], static_cast<UInt32>(q.size()));
        StoreBE32(&q[4], FourCC("QDCA"));
        for (size_t i = 0; i < words.size(); ++i)
            StoreBE32(&q[8 + 4 * i], words[i]);
        a.insert(a.end(), q.begin(), q.end());
    }
    // The terminator is an atom of size 8 and type 0, written out as big-endian bytes.
    const UInt8 end[8] = {0, 0, 0, 8, 0, 0, 0, 0};
    a.insert(a.end(), end, end + 8);
    return a;
}

// Passes in a recordSize of 400 and expects 20 back, which shows that the component fills in the
// size itself instead of keeping the caller's. The checks are EXPECTs, so a failure is recorded
// and the caller still gets a value.
CompressionInfo InfoOf(ComponentInstance c) {
    CompressionInfo info{};
    info.recordSize = 400;
    EXPECT_EQ(SoundComponentGetInfo(c, nullptr, FourCC("cmfa"), &info), kErrNone);
    EXPECT_EQ(info.recordSize, 20);
    return info;
}

TEST(QDesignKit, TheCodecLibraryOpensWithTheStreamWords) {
    // As used below, words[1] is the channel count, words[4] the frames in a packet, words[5] the
    // frames in a subframe and words[6] the bytes in a packet. The last case fails because 4096 /
    // 300 leaves a remainder.
    struct Case {
        bool music2;
        QDesignConfig config;
        bool opens;
    };
    const Case cases[] = {
        {false, kQDMCDefaultConfig, true},
        {true, kQDM2DefaultConfig, true},
        {true, {{1, 1, 22050, 24000, 2048, 128, 278}}, true},
        {true, {{1, 3, 44100, 24000, 4096, 256, 278}}, false},  // three channels
        {true, {{1, 2, 44100, 24000, 4096, 300, 278}}, false},  // a subframe that does not divide the packet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.music2 << " " << c.config.words[1] << " " << c.config.words[5]);
        QDesignDecoder d = nullptr;
        // The two formats have separate allocate, init and free functions, and only the Music 2
        // init takes a parameter. Allocation must succeed even for words that init will refuse.
        ASSERT_EQ(c.music2 ? mcde_AllocateDecoder(&d) : lbAllocateDecoder_QDM1(&d), 0);
        const SInt32 parameter = 1;
        const SInt32 r = c.music2 ? mcde_InitDecoder(d, c.config.words, &parameter)
                                  : lbInitDecoder_QDM1(d, c.config.words);
        EXPECT_EQ(r == 0, c.opens);
        if (r == 0) {
            // Hostile packets decode to something or to silence, never past the subframe.
            const UInt32 ch = c.config.words[1], sub = c.config.words[5];
            // Room for one subframe of 16-bit samples plus 16 guard bytes. One channel with 128
            // frames gives 256 output bytes, and bytes 256 to 271 must still read 0xAB after
            // decoding.
            std::vector<UInt8> out(sub * ch * 2 + 16, 0xAB);
            for (int p = 0; p < 8; ++p) {
                // The seed varies with p, so the eight packets differ but are the same on every
                // run.
                const std::vector<UInt8> packet = RandomBytes(c.config.words[6], 7 + p);
                QDesignInputRecord in{static_cast<UInt32>(packet.size()), packet.data()};
                // One input record serves all subframes of a packet: 2048 / 128 means 16 calls
                // before the next packet is built.
                for (UInt32 s = 0; s < c.config.words[4] / sub; ++s) {
                    QDesignOutputRecord o{sub * ch * 2, out.data()};
                    ASSERT_EQ(c.music2 ? mcde_DecodeSubFrame(d, &in, &o) : lbDecodeSubFrame(d, &in, &o), 0);
                }
                for (size_t i = sub * ch * 2; i < out.size(); ++i)
                    ASSERT_EQ(out[i], 0xAB);
            }
        }
        // Runs after a refused init too, so a decoder that never started must still free, and its
        // handle must come back null.
        EXPECT_EQ(c.music2 ? mcde_FreeDecoder(&d) : lbFreeDecoder_QDM1(&d), 0);
        EXPECT_EQ(d, nullptr);
    }
}

TEST(QDesignDecoders, DefaultsWaveAtomsAndHostileWords) {
    for (const OSType format : {kQDMC, kQDM2}) {
        SCOPED_TRACE(format == kQDMC ? "QDMC" : "QDM2");
        ComponentInstance c = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), format, &c), kErrNone);
        const QDesignConfig def = format == kQDMC ? kQDMCDefaultConfig : kQDM2DefaultConfig;
        CompressionInfo info = InfoOf(c);
        EXPECT_EQ(info.format, format);
        EXPECT_EQ(info.samplesPerPacket, def.words[4]);
        // bytesPerPacket counts one channel's share while bytesPerFrame counts the whole packet,
        // so the stereo defaults give half of words[6] here. The mono encoder further down reports
        // the full 278.
        EXPECT_EQ(info.bytesPerPacket, def.words[6] / 2);
        EXPECT_EQ(info.bytesPerFrame, def.words[6]);
        // GetInfo 'wave': 'frma', 'QDCA' with the seven words, the terminator.
        Handle h = nullptr;
        ASSERT_EQ(SoundComponentGetInfo(c, nullptr, FourCC("wave"), &h), kErrNone);
        ASSERT_EQ(GetHandleSize(h), 56);
        const std::vector<UInt8> expected =
            QDesignAtoms(format, std::vector<UInt32>(def.words, def.words + 7));
        EXPECT_EQ(std::memcmp(*h, expected.data(), 56), 0);
        DisposeHandle(h);
        EXPECT_EQ(SoundComponentGetInfo(c, nullptr, FourCC("wave"), nullptr), kErrParam);
        // samplesPerPacket is the value expected after the call, whether the atoms were accepted
        // or refused.
        struct Case {
            const char* what;
            std::vector<UInt8> atoms;
            VYStatus expected;
            UInt16 samplesPerPacket;
        };
        std::vector<UInt8> shortAtom = QDesignAtoms(format, {1, 2, 44100, 24000, 2048, 128, 300});
        // Offset 12 is the size field of 'QDCA', and 4 is less than an atom's own 8-byte header.
        StoreBE32(&shortAtom[12], 4);
        // The order matters, because all cases run on one open component. The second case moves it
        // to 2048 samples per packet, and the refusals after it must leave that in place. Most of
        // those offer a different packet length, such as 1024, so a wrongly accepted one would
        // show. 1000 / 128 leaves a remainder, while 65536 / 8192 divides evenly, so that case is
        // refused for its size alone.
        const Case cases[] = {
            {"no 'QDCA': the defaults stay", QDesignAtoms(format, {}, false), kErrNone,
             static_cast<UInt16>(def.words[4])},
            {"new words", QDesignAtoms(format, {1, 1, 22050, 24000, 2048, 128, 278}), kErrNone, 2048},
            {"another format", QDesignAtoms(FourCC("QDMX"), {1, 1, 22050, 24000, 1024, 128, 278}),
             kErrFormatUnsupported, 2048},
            {"an atom under 8 bytes", shortAtom, kErrMalformedAtom, 2048},
            {"three channels", QDesignAtoms(format, {1, 3, 22050, 24000, 1024, 128, 278}),
             kErrFormatUnsupported, 2048},
            {"96 kHz", QDesignAtoms(format, {1, 2, 96000, 24000, 1024, 128, 278}), kErrFormatUnsupported,
             2048},
            {"a subframe that does not divide the packet",
             QDesignAtoms(format, {1, 2, 22050, 24000, 1000, 128, 278}), kErrFormatUnsupported, 2048},
            {"subframes past the output buffer", QDesignAtoms(format, {1, 2, 22050, 24000, 65536, 8192, 278}),
             kErrFormatUnsupported, 2048},
            {"words cut short", QDesignAtoms(format, {1, 2, 22050}), kErrFormatUnsupported, 2048},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            // A copy gives a writable buffer, since the case table is const.
            std::vector<UInt8> atoms = k.atoms;
            EXPECT_EQ(SoundComponentSetInfo(c, nullptr, FourCC("wave"), atoms.data()), k.expected);
            EXPECT_EQ(InfoOf(c).samplesPerPacket, k.samplesPerPacket);
        }
        // SetOutput takes only 16-bit 'twos' and copies nothing.
        SoundComponentData want{};
        want.format = FourCC("twos");
        want.sampleSize = 16;
        SoundComponentData* actual = nullptr;
        EXPECT_EQ(SoundComponentSetOutput(c, &want, &actual), kErrNone);
        want.sampleSize = 8;
        EXPECT_EQ(SoundComponentSetOutput(c, &want, &actual), kErrParam);
        // After the 8-bit request is refused, actual must still describe 16-bit 'twos'.
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(actual->format, FourCC("twos"));
        EXPECT_EQ(actual->sampleSize, 16);
        CloseComponent(c);
    }
}

TEST(QDesignDecoders, EachPullHandsOut1024FramesOfSubframesAndStaysInsideTheRecord) {
    // Default QDM2: packets of 278 bytes give 4096 frames in 16 subframes of 256.
    std::vector<UInt8> data = RandomBytes(278 * 3, 11);
    ScriptedSource script;
    // The record claims four packets' frames but holds three packets' bytes.
    script.records = {SoundRecord(kQDM2, 2, 4 * 4096, data.data(), static_cast<SInt32>(data.size()), 44100)};
    ComponentInstance c = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), kQDM2, &c), kErrNone);
    std::vector<UInt8> atoms = QDesignAtoms(kQDM2, {1, 2, 44100, 24000, 4096, 256, 278});
    // The words go in before the source is attached. The checks after SetSource then show that the
    // decoder asked its source for compressed 16-bit QDM2 and not for PCM.
    ASSERT_EQ(SoundComponentSetInfo(c, nullptr, FourCC("wave"), atoms.data()), kErrNone);
    ASSERT_EQ(SoundComponentSetSource(c, nullptr, script.Open()), kErrNone);
    EXPECT_EQ(script.lastOutputAsked.format, kQDM2);
    EXPECT_EQ(script.lastOutputAsked.sampleSize, 16);
    int pulls = 0;
    SInt32 total = 0;
    // Three packets hold 3 * 4096 = 12288 frames, so 12 pulls of 1024 (four subframes of 256) are
    // followed by an empty one. The limit of 40 keeps a decoder that never runs dry from looping
    // forever.
    for (; pulls < 40; ++pulls) {
        SoundComponentData* out = nullptr;
        ASSERT_EQ(SoundComponentGetSourceData(c, &out), kErrNone);
        if (out->sampleCount == 0) break;
        EXPECT_EQ(out->sampleCount, 1024);
        EXPECT_EQ(out->format, FourCC("twos"));
        total += out->sampleCount;
    }
    // The total follows the bytes present, not the 16384 frames the record claims.
    EXPECT_EQ(total, 3 * 4096);
    CloseComponent(c);
    // A record whose channel count is not the stream's is refused rather than misread.
    ScriptedSource mono;
    mono.records = {SoundRecord(kQDM2, 1, 4096, data.data(), 278, 44100)};
    ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), kQDM2, &c), kErrNone);
    ASSERT_EQ(SoundComponentSetInfo(c, nullptr, FourCC("wave"), atoms.data()), kErrNone);
    ASSERT_EQ(SoundComponentSetSource(c, nullptr, mono.Open()), kErrNone);
    SoundComponentData* out = nullptr;
    // SetSource succeeds with the mono record, and the mismatch with the two-channel words
    // surfaces at the first pull.
    EXPECT_EQ(SoundComponentGetSourceData(c, &out), kErrFormatUnsupported);
    CloseComponent(c);
}

TEST(QDesignComponents, RegisterFollowsTheSoundManager) {
    // decoders and encoder are the expected results of the register call. When the sound manager
    // check fails, the decoders answer 1 while the encoder returns an error code.
    struct Case {
        SInt32 gestalt;  // -1: as the host answers
        UInt32 version;
        VYStatus decoders;
        VYStatus encoder;
    };
    const Case cases[] = {
        {-1, kVYSoundManagerVersion, 0, 0},
        {0x4, kVYSoundManagerVersion, 1, kErrSoundManagerMissing},
        {-1, 0x02008000, 1, kErrSoundManagerMissing},
    };
    // Allocation hands back a made-up non-null handle that must never be dereferenced. The init
    // and encode entries are null, so registration has to manage with allocate and free.
    static const QDesignEncoderKit kDouble{[](QDesignEncoder* e) -> SInt32 {
                                               *e = reinterpret_cast<QDesignEncoder>(8);
                                               return 0;
                                           },
                                           nullptr, nullptr,
                                           [](QDesignEncoder* e) -> SInt32 {
                                               *e = nullptr;
                                               return 0;
                                           }};
    VYSetQDesignEncoderKit(&kDouble);
    // Describes what a successful encoder registration adds. The probe registered below has
    // manufacturer 'tst1', so it does not match and does not disturb the count.
    const ComponentDescription copies{FourCC("scom"), kQDM2, kQDesignManufacturer, 0, 0};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        // Clears what the previous case set, so that a gestalt of -1 really means the host's own
        // answer.
        VYResetHostSettings();
        if (k.gestalt >= 0) VYSetGestalt(FourCC("snd "), k.gestalt);
        VYSetSoundManagerVersion(k.version);
        for (const OSType format : {kQDMC, kQDM2}) {
            ComponentInstance c = nullptr;
            ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), format, &c), kErrNone);
            EXPECT_EQ(CallComponentRegister(c), k.decoders);
            CloseComponent(c);
        }
        // Compared as a difference, because a copy added by an earlier case may still be
        // registered.
        const long before = CountComponents(&copies);
        ComponentInstance e =
            OpenComponent(RegisterComponentWithEntry({{FourCC("scom"), kQDM2, FourCC("tst1"), 0, 0},
                                                      QDM2Encoder_ComponentDispatch,
                                                      "Probe",
                                                      nullptr,
                                                      1}));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(CallComponentRegister(e), k.encoder);
        EXPECT_EQ(CountComponents(&copies), before + (k.encoder == kErrNone ? 1 : 0));
        CloseComponent(e);
    }
    // Host settings and the encoder kit are global, so both go back to their defaults for the
    // tests that follow.
    VYResetHostSettings();
    VYSetQDesignEncoderKit(nullptr);
}

// The kit double: records what each encode was given and writes a numbered packet.
struct EncodeLog {
    // One entry per encode call, copied because the component reuses its window between calls.
    std::vector<std::vector<SInt16>> inputs;
    std::vector<UInt32> bytes;  // what each input record said it held
};
// The kit holds plain function pointers that cannot capture state, so the double logs to a global.
EncodeLog gLog;

// The encoder reads a packet's worth of samples from the window (4096 here, mono), however
// few were buffered; the double keeps that much, or all it was given when that is more.
SInt32 DoubleEncode(QDesignEncoder, QDesignInputRecord* in, QDesignOutputRecord* out) {
    std::vector<SInt16> samples(std::max<size_t>(in->bytes / 2, 4096));
    // This can copy more than in->bytes. When the last call declares 4096 bytes, 8192 are copied,
    // which is how the test sees what lies in the window behind the real samples.
    std::memcpy(samples.data(), in->data, samples.size() * 2);
    gLog.inputs.push_back(samples);
    gLog.bytes.push_back(in->bytes);
    // The input was logged just above, so packets are filled with 1, 2, 3 and so on. A test can
    // match an output buffer to its encode call by its first byte.
    std::memset(out->data, static_cast<int>(gLog.inputs.size()), out->bytes);
    return 0;
}

// The handle is a made-up non-null value that the double never dereferences.
const QDesignEncoderKit kEncoderDouble{
    [](QDesignEncoder* e) -> SInt32 {
        *e = reinterpret_cast<QDesignEncoder>(16);
        return 0;
    },
    [](QDesignEncoder, const UInt32*, const QDesignEncoderParameters* p) -> SInt32 {
        // Refusing any other quality or gain turns init into a check on the parameters the
        // component passes by default.
        return p->quality == 35 && p->gain == 1.0f ? 0 : -1;
    },
    DoubleEncode,
    [](QDesignEncoder* e) -> SInt32 {
        *e = nullptr;
        return 0;
    }};

// The static registers the component once per run, and each call opens a fresh instance of it. A
// kit must be installed before the call, or the open fails.
ComponentInstance OpenEncoder() {
    static const Component encoder =
        RegisterComponentWithEntry({{FourCC("scom"), kQDM2, FourCC("tst2"), 0, 0},
                                    QDM2Encoder_ComponentDispatch,
                                    "Encoder",
                                    nullptr,
                                    1});
    return OpenComponent(encoder);
}

// With no kit installed, registering the component still works, but opening it must fail and leave
// the instance null.
TEST(QDesignEncoder, OpensOnlyOverAnInstalledEncoder) {
    VYSetQDesignEncoderKit(nullptr);
    static const Component encoder =
        RegisterComponentWithEntry({{FourCC("scom"), kQDM2, FourCC("tst3"), 0, 0},
                                    QDM2Encoder_ComponentDispatch,
                                    "Encoder",
                                    nullptr,
                                    1});
    ComponentInstance c = nullptr;
    EXPECT_EQ(OpenAComponent(encoder, &c), kErrMemFull);
    EXPECT_EQ(c, nullptr);
}

TEST(QDesignEncoder, RatesChannelsAndBitRatesShapeThePacket) {
    struct Case {
        UInt32 rate, bitrate;
        UInt32 spp, sub, bytes;
    };
    // Packet bytes follow bitrate * samples / rate / 8. For 44100 Hz that is 24000 * 4096 / 44100
    // / 8 = 278.6, giving 278. For 11025 Hz it is 557.3 and the expected 556 is the even number
    // below. A subframe is a sixteenth of the packet throughout. A rate of 0 must give 0 bytes
    // instead of dividing by zero.
    for (const Case k :
         {Case{44100, 24000, 4096, 256, 278}, Case{22050, 24000, 2048, 128, 278},
          Case{44100, 8000, 4096, 256, 92}, Case{11025, 48000, 1024, 64, 556}, Case{0, 24000, 1024, 64, 0}}) {
        SCOPED_TRACE(k.rate);
        QDesignConfig c = kQDM2DefaultConfig;
        c.words[2] = k.rate;
        c.words[3] = k.bitrate;
        // Recomputes words 4 to 6 in place from the rate and bit rate set just above.
        QDesignUpdateInit(c);
        EXPECT_EQ(c.words[4], k.spp);
        EXPECT_EQ(c.words[5], k.sub);
        EXPECT_EQ(c.words[6], k.bytes);
    }
    VYSetQDesignEncoderKit(&kEncoderDouble);
    ComponentInstance e = OpenEncoder();
    ASSERT_NE(e, nullptr);
    // The rate is 16.16 fixed point, so the whole hertz sit in the upper 16 bits.
    UnsignedFixed rate = 22050u << 16;
    EXPECT_EQ(SoundComponentSetInfo(e, nullptr, FourCC("cprt"), &rate), kErrNone);
    CompressionInfo info = InfoOf(e);
    EXPECT_EQ(info.samplesPerPacket, 2048);
    EXPECT_EQ(info.bytesPerFrame, 278);
    rate = 4000u << 16;  // under 8 kHz
    EXPECT_EQ(SoundComponentSetInfo(e, nullptr, FourCC("cprt"), &rate), kErrParam);
    // Mono and stereo are the accepted layouts. A refused count or rate must not disturb the
    // settings, which the 22050 read back from the atoms below confirms.
    SInt16 channels = 3;
    EXPECT_EQ(SoundComponentSetInfo(e, nullptr, FourCC("cpct"), &channels), kErrParam);
    channels = 1;
    EXPECT_EQ(SoundComponentSetInfo(e, nullptr, FourCC("cpct"), &channels), kErrNone);
    // With a single channel, its share is the whole 278-byte packet.
    EXPECT_EQ(InfoOf(e).bytesPerPacket, 278);
    SInt16 has = 0;
    EXPECT_EQ(SoundComponentGetInfo(e, nullptr, FourCC("optd"), &has), kErrNone);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(SoundComponentSetInfo(e, nullptr, FourCC("optd"), nullptr), kErrNone);  // no dialog here
    Handle h = nullptr;
    ASSERT_EQ(SoundComponentGetInfo(e, nullptr, FourCC("evaw"), &h), kErrNone);
    ASSERT_EQ(GetHandleSize(h), 56);
    // Offset 8 is the format inside 'frma'. The words start at 20, after 12 bytes of 'frma' and
    // the 8-byte 'QDCA' header, so word i is at 20 + 4 * i.
    EXPECT_EQ(LoadBE32(*h + 8), kQDM2);
    EXPECT_EQ(LoadBE32(*h + 20 + 4), 1u);      // channels
    EXPECT_EQ(LoadBE32(*h + 20 + 8), 22050u);  // rate
    DisposeHandle(h);
    std::vector<UInt8> other = QDesignAtoms(kQDMC, {1, 2, 44100, 24000, 4096, 256, 278});
    EXPECT_EQ(SoundComponentSetInfo(e, nullptr, FourCC("evaw"), other.data()), kErrFormatUnsupported);
    // 8192 / 512 divides evenly, so the packet length is what gets these words refused.
    std::vector<UInt8> big = QDesignAtoms(kQDM2, {1, 2, 44100, 24000, 8192, 512, 278});  // past the window
    EXPECT_EQ(SoundComponentSetInfo(e, nullptr, FourCC("evaw"), big.data()), kErrFormatUnsupported);
    CloseComponent(e);
    VYSetQDesignEncoderKit(nullptr);
}

TEST(QDesignEncoder, FivePacketWindowAndTheRemainderWhenTheSourceRunsDry) {
    VYSetQDesignEncoderKit(&kEncoderDouble);
    gLog = EncodeLog{};
    ComponentInstance e = OpenEncoder();
    ASSERT_NE(e, nullptr);
    SInt16 one = 1;
    ASSERT_EQ(SoundComponentSetInfo(e, nullptr, FourCC("cpct"), &one), kErrNone);  // mono, 4096 per packet
    // 6.5 packets of mono samples numbered 1, 2, 3, ...
    const SInt32 frames = 4096 * 6 + 2048;
    // The samples run from 1 to 26624, which fits in SInt16 and never reaches 0. Any zero in the
    // log is therefore padding, and any other value tells its own position.
    std::vector<SInt16> pcm(frames);
    for (SInt32 i = 0; i < frames; ++i)
        pcm[i] = static_cast<SInt16>(i % 30000 + 1);
    ScriptedSource script;
    script.records = {
        SoundRecord(FourCC("twos"), 1, frames, reinterpret_cast<UInt8*>(pcm.data()), frames * 2, 44100)};
    ASSERT_EQ(SoundComponentSetSource(e, nullptr, script.Open()), kErrNone);
    // The source is attached and started before the first pull.
    ASSERT_EQ(SoundComponentPlaySourceBuffer(e, nullptr, nullptr, 0), kErrNone);
    std::vector<SInt32> counts;
    // Eight pulls are expected, seven packets and an empty one. The limit of 12 ends the loop if
    // the encoder never runs dry.
    for (int i = 0; i < 12; ++i) {
        SoundComponentData* out = nullptr;
        ASSERT_EQ(SoundComponentGetSourceData(e, &out), kErrNone);
        counts.push_back(out->sampleCount);
        if (out->sampleCount == 0) break;
        EXPECT_EQ(out->format, kQDM2);
        EXPECT_EQ(out->buffer[0], static_cast<UInt8>(gLog.inputs.size()));
    }
    // Seven packets: five from full windows, then the window drains as the source runs dry.
    EXPECT_EQ(counts, (std::vector<SInt32>{4096, 4096, 4096, 4096, 4096, 4096, 4096, 0}));
    ASSERT_EQ(gLog.inputs.size(), 7u);
    EXPECT_EQ(gLog.inputs[0].size(), 5u * 4096);
    EXPECT_EQ(gLog.inputs[0][0], 1);
    EXPECT_EQ(gLog.inputs[1][0], pcm[4096]);  // the window moved down one packet
    // After the move, the fifth packet of the window must hold fresh source data: position 16394
    // of the second input is source sample 20490.
    EXPECT_EQ(gLog.inputs[1][4 * 4096 + 10], pcm[5 * 4096 + 10]);
    EXPECT_EQ(gLog.bytes[0], 5u * 4096 * 2);
    // The declared size covers just the 2048 samples left over, or 4096 bytes, although the
    // encoder reads a full packet.
    EXPECT_EQ(gLog.bytes[6], 2048u * 2);
    // The last packet: half a packet of samples, then zeros.
    const std::vector<SInt16>& last = gLog.inputs[6];
    EXPECT_EQ(last[0], pcm[6 * 4096]);
    EXPECT_EQ(last[2047], pcm[frames - 1]);
    // The tail must be cleared, because the window still held older samples there and they would
    // otherwise be encoded as sound.
    EXPECT_EQ(last[2048], 0);
    CloseComponent(e);
    VYSetQDesignEncoderKit(nullptr);
}

}  // namespace
