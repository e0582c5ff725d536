// What the sound decompressors share, shown on the ADPCM ones: pass-through, the end of the
// sound, forwarding to the source, SetOutput, the 'wave' parameters and their refusals, and the
// edge cases of the two block formats on hand-made blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/sound/compression_info.h"
#include "tests/support/sound_chain.h"
#include "tests/support/sound_records.h"

namespace {

constexpr OSType kMS = kSoundFormatMSADPCM;
constexpr OSType kIMA = kSoundFormatIMAADPCM;

// A decompressor wired to a scripted source, the fixture of the tests that need no 'wave'
// parameters. Closing the codec closes the source too, so the source is not closed separately.
struct Chain {
    ScriptedSource script;
    ComponentInstance codec = nullptr;
    ComponentInstance source = nullptr;
    // The records go into the script before the source is opened and connected. The checks are
    // EXPECT because a fatal gtest assertion returns from its function and cannot be used in a
    // constructor.
    explicit Chain(OSType subtype, std::vector<ExtendedSoundComponentData> records = {}) {
        script.records = std::move(records);
        EXPECT_EQ(OpenADefaultComponent(FourCC("sdec"), subtype, &codec), kErrNone);
        source = script.Open();
        EXPECT_EQ(SoundComponentSetSource(codec, nullptr, source), kErrNone);
    }
    // Members are destroyed after this body runs, so the script is still alive while the codec
    // closes the source opened from it.
    ~Chain() { CloseComponent(codec); }
    // With err null a failing status fails the test here. With err given the status is handed to
    // the caller unchecked, which is how a test expects a refusal. The record pointer comes back
    // either way, and stays null if the call never set it.
    SoundComponentData* Pull(VYStatus* err = nullptr) {
        SoundComponentData* out = nullptr;
        const VYStatus e = static_cast<VYStatus>(SoundComponentGetSourceData(codec, &out));
        if (err)
            *err = e;
        else
            EXPECT_EQ(e, kErrNone);
        return out;
    }
    CompressionInfo Info() {
        CompressionInfo info{};
        EXPECT_EQ(SoundComponentGetInfo(codec, nullptr, FourCC("cmfa"), &info), kErrNone);
        return info;
    }
};

// Reads 'twos' output as host integers. sampleCount counts frames, so 60 stereo frames give 120
// values, interleaved: frame f, channel c is at index 2 * f + c. A record of no frames gives an
// empty vector.
std::vector<SInt16> SamplesOf(const SoundComponentData* out, int channels) {
    std::vector<SInt16> s;
    for (SInt32 i = 0; i < out->sampleCount * channels; ++i)
        s.push_back(LoadBES16(out->buffer + 2 * i));
    return s;
}

TEST(SoundComponentFrame, RecordsNeedingNoDecodingAndTheEndPassThrough) {
    std::vector<UInt8> pcm(400, 7);
    struct Case {
        const char* what;
        ExtendedSoundComponentData record;
    };
    const Case cases[] = {
        {"'twos' data", SoundRecord(FourCC("twos"), 1, 200, pcm.data(), 400)},
        {"no buffer", SoundRecord(kMS, 1, 500, nullptr, 0)},
    };
    // A new chain is built for each pairing, so the fetch count starts from zero and the codec
    // holds no record from the case before.
    for (const OSType subtype : {kMS, kIMA}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Chain chain(subtype, {c.record});
            SoundComponentData* out = chain.Pull();
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->format, c.record.desc.format);
            // Comparing the pointers, not the bytes, shows that the source's own buffer is handed
            // on without a copy. The null buffer of the second case must stay null as well.
            EXPECT_EQ(out->buffer, c.record.desc.buffer);
            EXPECT_EQ(out->sampleCount, c.record.desc.sampleCount);
            // Forgotten: the next pull fetches again; a record of no frames is asked for once more
            // before it is handed on as the end.
            out = chain.Pull();
            EXPECT_EQ(out->sampleCount, 0);
            // One fetch for the first pull, then two for the second: the empty record and the
            // repeated request for it.
            EXPECT_EQ(chain.script.fetches, 3);
        }
    }
}

TEST(SoundComponentFrame, FewerFramesThanOnePacketGiveAnEmptyRecord) {
    std::vector<UInt8> block(256, 0);
    for (const OSType subtype : {kMS, kIMA}) {
        // One frame short of a default packet. A 256-byte mono Microsoft block has a 7-byte header
        // with two samples in it, so 2 + 2 * (256 - 7) = 500. A 1024-byte mono IMA packet has a
        // 4-byte header with one sample, so 1 + 2 * (1024 - 4) = 2041.
        const SInt32 frames = subtype == kMS ? 499 : 2040;
        Chain chain(subtype, {SoundRecord(subtype, 1, frames, block.data(), 256)});
        SoundComponentData* out = chain.Pull();
        EXPECT_EQ(out->format, FourCC("twos"));
        EXPECT_EQ(out->sampleCount, 0);
    }
}

TEST(SoundComponentFrame, UnansweredSelectorsReachTheSource) {
    for (const OSType subtype : {kMS, kIMA, FourCC("dvca")}) {
        Chain chain(subtype);
        // The address of this local serves as both source id and info pointer. It is compared for
        // identity, which shows that the codec passes the caller's arguments on unchanged.
        int probe = 0;
        auto* id = reinterpret_cast<SoundSource>(&probe);
        // The 1234 must come back through the codec unaltered, not be replaced by a status of the
        // codec's own.
        EXPECT_EQ(SoundComponentGetInfo(chain.codec, id, FourCC("abcd"), &probe), 1234);
        EXPECT_FALSE(chain.script.lastInfoSet);
        EXPECT_EQ(chain.script.lastInfoSelector, FourCC("abcd"));
        EXPECT_EQ(chain.script.lastInfoPointer, &probe);
        EXPECT_EQ(chain.script.lastInfoSource, id);
        // Another selector is used and the set flag must flip, so what the script kept from the
        // GetInfo call cannot satisfy these checks.
        EXPECT_EQ(SoundComponentSetInfo(chain.codec, id, FourCC("efgh"), nullptr), 1234);
        EXPECT_TRUE(chain.script.lastInfoSet);
        EXPECT_EQ(chain.script.lastInfoSelector, FourCC("efgh"));
        // StopSource and PlaySourceBuffer restart the source and forget the held record.
        EXPECT_EQ(SoundComponentStopSource(chain.codec, 0, nullptr), kErrNone);
        EXPECT_EQ(SoundComponentPlaySourceBuffer(chain.codec, nullptr, nullptr, 0), kErrNone);
        // One restart from each of the two calls above.
        EXPECT_EQ(chain.script.restarts, 2);
        EXPECT_EQ(CallComponentCanDo(chain.codec, kSoundComponentGetSourceDataSelect), 1);
        // The decompressor's SetSource asked the source for its own output: 'twos', 16 bits.
        EXPECT_EQ(chain.script.lastOutputAsked.format, FourCC("twos"));
        EXPECT_EQ(chain.script.lastOutputAsked.sampleSize, 16);
    }
    // Without a source an info selector is unknown; closing a decompressor closes its source.
    ComponentInstance alone = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), kMS, &alone), kErrNone);
    EXPECT_EQ(SoundComponentGetInfo(alone, nullptr, FourCC("abcd"), nullptr), kErrSIUnsupportedInfo);
    EXPECT_EQ(CallComponentCanDo(alone, 0x03), 0);
    ScriptedSource script;
    ComponentInstance source = script.Open();
    // From here the codec owns the source, which is why the test closes the codec alone and then
    // looks at whether the source instance is still valid.
    ASSERT_EQ(SoundComponentSetSource(alone, nullptr, source), kErrNone);
    CloseComponent(alone);
    EXPECT_FALSE(IsValidComponentInstance(source));
}

TEST(SoundComponentFrame, ASourceErrorIsReturnedAndTheOutputRecordPointedAt) {
    Chain chain(kMS);
    // Set after the chain is built, so connecting the source succeeds and the pull is what meets
    // the error.
    chain.script.failWith = -39;
    SoundComponentData* out = nullptr;
    EXPECT_EQ(SoundComponentGetSourceData(chain.codec, &out), -39);
    // The caller gets a usable record even on failure: the codec's own output description, not a
    // null pointer.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, FourCC("twos"));
}

TEST(SoundComponentFrame, SetOutputAcceptsWhatEachCanMake) {
    struct Case {
        OSType subtype;
        OSType format;
        SInt16 sampleSize;
        VYStatus expected;
    };
    // The Microsoft and 'dvca' decompressors make 16-bit 'twos' and nothing else listed here. The
    // IMA one also makes 8-bit 'raw '. Format and size are judged as a pair, so 16-bit 'raw ' and
    // 8-bit 'twos' are refused even though each half is valid in another pair.
    const Case cases[] = {
        {kMS, FourCC("twos"), 16, kErrNone},
        {kMS, FourCC("raw "), 8, kErrParam},
        {kIMA, FourCC("twos"), 16, kErrNone},
        {kIMA, FourCC("raw "), 8, kErrNone},
        {kIMA, FourCC("raw "), 16, kErrParam},
        {kIMA, FourCC("twos"), 8, kErrParam},
        {kIMA, FourCC("twos"), 12, kErrParam},
        {FourCC("dvca"), FourCC("twos"), 16, kErrNone},
        {FourCC("dvca"), FourCC("raw "), 8, kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.subtype << " " << c.sampleSize);
        ComponentInstance codec = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), c.subtype, &codec), kErrNone);
        SoundComponentData want{};
        want.format = c.format;
        want.sampleSize = c.sampleSize;
        want.numChannels = 2;
        // Sample rates are 16.16 fixed point, so the whole hertz sit in the upper 16 bits.
        want.sampleRate = 22050u << 16;
        SoundComponentData* actual = nullptr;
        EXPECT_EQ(SoundComponentSetOutput(codec, &want, &actual), c.expected);
        ASSERT_NE(actual, nullptr);
        // The answer must be a record of the component's own, as the caller's request is not to be
        // used for the reply.
        EXPECT_NE(actual, &want);
        // A refusal still describes what the component can make, 16-bit 'twos', so a caller can
        // take that up in place of its request.
        if (c.expected != kErrNone) {
            EXPECT_EQ(actual->format, FourCC("twos"));
            EXPECT_EQ(actual->sampleSize, 16);
            if (c.subtype != kIMA) {  // these keep the asked channels and rate
                EXPECT_EQ(actual->numChannels, 2);
                EXPECT_EQ(actual->sampleRate, 22050u << 16);
            }
        } else {
            EXPECT_EQ(actual->format, c.format);
        }
        CloseComponent(codec);
    }
}

// The 'fmt ' record of a WAVE file as its 'wave' atom carries it.
std::vector<UInt8> MSFmt(int channels, int blockAlign, int samplesPerBlock, int coefficients) {
    // Little-endian fields at fixed offsets: format tag 0, channels 2, rate 4, block size 12, bits
    // 14, extra size 16, samples per block 18, pair count 20, pairs from 22. The byte rate at 8
    // stays zero. The extra size of 32 is 2 + 2 + 7 * 4, the size for seven pairs, whatever count
    // is asked for.
    std::vector<UInt8> f(20, 0);
    StoreLE16(&f[0], 2);
    StoreLE16(&f[2], static_cast<uint16_t>(channels));
    StoreLE32(&f[4], 8000);
    StoreLE16(&f[12], static_cast<uint16_t>(blockAlign));
    StoreLE16(&f[14], 4);
    StoreLE16(&f[16], 32);
    StoreLE16(&f[18], static_cast<uint16_t>(samplesPerBlock));
    // Seven pairs make 22 + 4 * 7 = 50 bytes. The max keeps a negative count from wrapping to a
    // huge size in the cast to size_t.
    f.resize(22 + 4 * static_cast<size_t>(std::max(coefficients, 0)), 0);
    StoreLE16(&f[20], static_cast<uint16_t>(coefficients));
    // Pair i is (256 * (i + 1), 0). Coefficients are in 256ths, so pair 0 predicts the previous
    // sample unchanged, which lets the expected values of the decoding tests be worked out by
    // hand. Pairs past the seventh stay zero.
    for (int i = 0; i < coefficients && i < 7; ++i) {
        StoreLE16(&f[22 + 4 * i], static_cast<uint16_t>(256 * (i + 1)));
        StoreLE16(&f[24 + 4 * i], 0);
    }
    return f;
}

std::vector<UInt8> IMAFmt(int channels, int blockAlign, int bits) {
    std::vector<UInt8> f(20, 0);
    // 0x11 is the WAVE format tag of IMA ADPCM, as 2 in MSFmt is that of Microsoft ADPCM. The
    // samples per block at offset 18 are left zero, so a codec has to work the count out from the
    // block size.
    StoreLE16(&f[0], 0x11);
    StoreLE16(&f[2], static_cast<uint16_t>(channels));
    StoreLE32(&f[4], 8000);
    StoreLE16(&f[12], static_cast<uint16_t>(blockAlign));
    StoreLE16(&f[14], static_cast<uint16_t>(bits));
    return f;
}

TEST(SoundComponentFrame, WaveParametersAndTheirRefusals) {
    struct Case {
        const char* what;
        OSType subtype;
        std::vector<UInt8> atoms;
        VYStatus expected;
        UInt16 samplesPerPacket;  // what 'cmfa' reports after
        // The bytes of a whole packet with its channels together: the stereo case with 1024-byte
        // blocks reports 1024, not 512.
        UInt16 bytesPerFrame;
    };
    // Takes the atoms by value, so the caller's bytes stay whole. The 'frma' atom fills the first
    // 12 bytes, which puts the size field of the format atom at offset 12.
    auto truncated = [](std::vector<UInt8> atoms, size_t atomBytes) {
        // The format atom says it is shorter than its fields.
        StoreBE32(&atoms[12], static_cast<UInt32>(atomBytes));
        // Eight zero bytes form an empty closing atom right at the shortened end, so walking the
        // list by atom sizes still finds a terminator. With atomBytes 24 they start at offset 36,
        // over what used to be field data.
        StoreBE32(&atoms[12 + atomBytes], 0);
        StoreBE32(&atoms[12 + atomBytes + 4], 0);
        return atoms;
    };
    // Offset 8 is the format named inside the 'frma' atom. A Microsoft codec is given atoms that
    // name IMA there, while the rest stays valid.
    std::vector<UInt8> otherFrma = WaveAtomsForFmt(MSFmt(1, 256, 500, 7), kMS);
    StoreBE32(&otherFrma[8], kIMA);
    // Refusals that report 500 and 256, or 2041 and 1024, left the defaults alone. The two that
    // report 1012 and 512 failed at the pairs, after the block size and count were taken: 34 bytes
    // less an 8-byte atom header leave 26, room for the 22 bytes of fields and one pair of seven.
    // An 8192-byte IMA packet gives 1 + 2 * 8188 = 16377 samples, 32754 bytes decoded. Stereo IMA
    // codes come in 8-byte groups, and 1028 - 8 = 1020 is not a multiple of 8.
    const Case cases[] = {
        {"MS mono 512", kMS, WaveAtomsForFmt(MSFmt(1, 512, 1012, 7), kMS), kErrNone, 1012, 512},
        {"MS stereo", kMS, WaveAtomsForFmt(MSFmt(2, 1024, 1012, 7), kMS), kErrNone, 1012, 1024},
        {"MS 33 pairs: parameters before the count stay", kMS, WaveAtomsForFmt(MSFmt(1, 512, 1012, 33), kMS),
         kErrFormatUnsupported, 1012, 512},
        {"MS no channels", kMS, WaveAtomsForFmt(MSFmt(0, 512, 1012, 7), kMS), kErrFormatUnsupported, 500,
         256},
        {"MS three channels", kMS, WaveAtomsForFmt(MSFmt(3, 512, 1012, 7), kMS), kErrFormatUnsupported, 500,
         256},
        {"MS no samples per block", kMS, WaveAtomsForFmt(MSFmt(1, 512, 0, 7), kMS), kErrFormatUnsupported,
         500, 256},
        {"MS blocks over 2048 samples", kMS, WaveAtomsForFmt(MSFmt(1, 2048, 4082, 7), kMS),
         kErrFormatUnsupported, 500, 256},
        {"MS atom shorter than its fields", kMS, truncated(WaveAtomsForFmt(MSFmt(1, 512, 1012, 7), kMS), 24),
         kErrFormatUnsupported, 500, 256},
        {"MS pairs past the atom", kMS, truncated(WaveAtomsForFmt(MSFmt(1, 512, 1012, 7), kMS), 34),
         kErrFormatUnsupported, 1012, 512},
        {"'frma' of another format", kMS, otherFrma, kErrFormatUnsupported, 500, 256},
        {"IMA mono 256", kIMA, WaveAtomsForFmt(IMAFmt(1, 256, 4), kIMA), kErrNone, 505, 256},
        {"IMA stereo 1024", kIMA, WaveAtomsForFmt(IMAFmt(2, 1024, 4), kIMA), kErrNone, 1017, 1024},
        {"IMA 3-bit: nothing changes", kIMA, WaveAtomsForFmt(IMAFmt(1, 256, 3), kIMA), kErrNone, 2041, 1024},
        {"IMA no channels", kIMA, WaveAtomsForFmt(IMAFmt(0, 256, 4), kIMA), kErrFormatUnsupported, 2041,
         1024},
        {"IMA packets over 16384 bytes", kIMA, WaveAtomsForFmt(IMAFmt(1, 8192, 4), kIMA),
         kErrFormatUnsupported, 2041, 1024},
        {"IMA stereo codes not in whole groups", kIMA, WaveAtomsForFmt(IMAFmt(2, 1028, 4), kIMA),
         kErrFormatUnsupported, 2041, 1024},
        {"IMA atom shorter than its fields", kIMA, truncated(WaveAtomsForFmt(IMAFmt(1, 256, 4), kIMA), 20),
         kErrFormatUnsupported, 2041, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A codec is opened for each case, so the parameters one case sets cannot pass for the
        // defaults of the next.
        ComponentInstance codec = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), c.subtype, &codec), kErrNone);
        // SetInfo takes a pointer to writable memory and the cases are const, hence the copy.
        std::vector<UInt8> atoms = c.atoms;
        EXPECT_EQ(SoundComponentSetInfo(codec, nullptr, FourCC("wave"), atoms.data()), c.expected);
        // Asked after refused calls as well, as the point is what a refusal leaves behind.
        CompressionInfo info{};
        ASSERT_EQ(SoundComponentGetInfo(codec, nullptr, FourCC("cmfa"), &info), kErrNone);
        EXPECT_EQ(info.samplesPerPacket, c.samplesPerPacket);
        EXPECT_EQ(info.bytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(info.format, c.subtype);
        CloseComponent(codec);
    }
}

// A Microsoft ADPCM block header: index, delta, sample 1, sample 2 per channel.
void MSHeader(UInt8* b, int channels, const int* index, const SInt16* delta, const SInt16* s1,
              const SInt16* s2) {
    // Values are grouped by field, then by channel. In mono the index is at 0, delta at 1, sample
    // 1 at 3 and sample 2 at 5. In stereo they start at 0, 2, 6 and 10. The header takes 7 *
    // channels bytes, so the first code is at byte 7 or 14, and the buffer must hold at least that
    // much.
    for (int c = 0; c < channels; ++c) {
        b[c] = static_cast<UInt8>(index[c]);
        StoreLE16(b + channels + 2 * c, static_cast<uint16_t>(delta[c]));
        StoreLE16(b + 3 * channels + 2 * c, static_cast<uint16_t>(s1[c]));
        StoreLE16(b + 5 * channels + 2 * c, static_cast<uint16_t>(s2[c]));
    }
}

TEST(SoundComponentFrame, MicrosoftBlocksWithoutWaveAtoms) {
    // Default parameters: 256-byte mono blocks of 500 samples, four per call.
    std::vector<UInt8> data(256 * 6, 0);
    // Both header samples depend on b, so the first two outputs of a block tell which block was
    // decoded. Block 4 starts with -4 and 410.
    for (int b = 0; b < 6; ++b) {
        const int index[1] = {0};
        const SInt16 delta[1] = {16}, s1[1] = {static_cast<SInt16>(100 * b + 10)},
                     s2[1] = {static_cast<SInt16>(-b)};
        MSHeader(&data[256 * b], 1, index, delta, s1, s2);
    }
    // The high nibble comes first: 1, then F, which is 15 - 16 = -1 as a signed nibble.
    data[7] = 0x1F;  // codes 1 and -1 after the header of block 0
    Chain chain(kMS, {SoundRecord(kMS, 1, 3000, data.data(), static_cast<SInt32>(data.size()))});
    SoundComponentData* out = chain.Pull();
    // A call makes whole packets up to 2048 frames: 2048 / 500 gives 4, so 2000 of the 3000 frames
    // come out.
    ASSERT_EQ(out->sampleCount, 2000);
    std::vector<SInt16> s = SamplesOf(out, 1);
    // Sample 2 first, then sample 1, then the prediction with coefficients (256, 0).
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 10);
    EXPECT_EQ(s[2], 10 + 16);       // code 1, delta 16
    EXPECT_EQ(s[3], 10 + 16 - 16);  // code -1: delta stays 16 (230 * 16 >> 8 = 14 -> 16)
    // The second block starts at frame 500 from its own header, with nothing carried over from
    // block 0.
    EXPECT_EQ(s[500], -1);
    EXPECT_EQ(s[501], 110);
    out = chain.Pull();
    EXPECT_EQ(out->sampleCount, 1000);  // the two blocks left
    EXPECT_EQ(SamplesOf(out, 1)[1], 410);
}

TEST(SoundComponentFrame, MicrosoftStereoBytesAndBadPredictors) {
    // Stereo blocks of 32 bytes: a 14-byte header with two frames in it, then 18 bytes of one
    // frame each, which makes 20 frames.
    std::vector<UInt8> fmt = MSFmt(2, 32, 20, 7);
    std::vector<UInt8> atoms = WaveAtomsForFmt(fmt, kMS);
    std::vector<UInt8> data(32 * 3, 0);
    const int index[2] = {0, 0};
    const SInt16 delta[2] = {16, 32}, s1[2] = {1000, -1000}, s2[2] = {0, 0};
    for (int b = 0; b < 3; ++b)
        MSHeader(&data[32 * b], 2, index, delta, s1, s2);
    // Byte 14 is the first after the stereo header. One byte holds one frame, with a nibble for
    // each channel.
    data[14] = 0x12;   // left +1, right +2
    data[32 + 1] = 9;  // block 1's right predictor index is past the table: decoding stops there
    ComponentInstance codec = nullptr;
    ScriptedSource script;
    script.records = {SoundRecord(kMS, 2, 60, data.data(), static_cast<SInt32>(data.size()))};
    ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), kMS, &codec), kErrNone);
    // The parameters go in before the source is connected and the first pull, so the 32-byte
    // blocks are not cut up by the 256-byte default. This order is why the test does not use
    // Chain.
    ASSERT_EQ(SoundComponentSetInfo(codec, nullptr, FourCC("wave"), atoms.data()), kErrNone);
    ASSERT_EQ(SoundComponentSetSource(codec, nullptr, script.Open()), kErrNone);
    SoundComponentData* out = nullptr;
    ASSERT_EQ(SoundComponentGetSourceData(codec, &out), kErrNone);
    EXPECT_EQ(out->sampleCount, 60);  // the count covers every packet of the call
    const std::vector<SInt16> s = SamplesOf(out, 2);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 1000);
    EXPECT_EQ(s[3], -1000);
    EXPECT_EQ(s[4], 1000 + 16);       // high nibble: left
    // The channels have different deltas, 16 and 32, so swapped nibbles or shared state would
    // show: the right sample must be -936.
    EXPECT_EQ(s[5], -1000 + 2 * 32);  // low nibble: right
    CloseComponent(codec);
}

TEST(SoundComponentFrame, ImaPacketsFromTheEndAndEightBitOutput) {
    const WavFile w = ReadWavFile(AdpcmFixturePath("ima_mono_256.wav"));
    const std::vector<UInt8> atoms = WaveAtomsForFmt(w.fmt, kIMA);
    ChainInput in;
    in.format = kIMA;
    in.channels = 1;
    in.sampleRate = w.sampleRate;
    in.data = &w.data;
    in.packetBytes = 256;
    in.packetFrames = 505;
    const ChainResult forward = PullThroughDecompressor(kIMA, atoms, in, 2);
    ASSERT_EQ(forward.err, kErrNone);
    const size_t packets = w.data.size() / 256;
    // The forward output serves as the reference for both checks below, so it must first be
    // complete: 505 samples of 2 bytes, 1010 bytes a packet.
    ASSERT_EQ(forward.bytes.size(), packets * 505 * 2);
    in.extraFlags = kSoundDataFromEnd;
    const ChainResult reverse = PullThroughDecompressor(kIMA, atoms, in, 2);
    ASSERT_EQ(reverse.err, kErrNone);
    ASSERT_EQ(reverse.bytes.size(), forward.bytes.size());
    // Four packets per call (2048 / 505), the last whole ones first, each in forward order.
    std::vector<UInt8> expected;
    size_t end = packets;
    while (end > 0) {
        // The group nearest the start may have fewer than four packets, and the test for that
        // keeps the unsigned subtraction from wrapping. Ten packets would give 6 to 9, then 2 to
        // 5, then 0 and 1.
        const size_t start = end >= 4 ? end - 4 : 0;
        expected.insert(expected.end(), forward.bytes.begin() + start * 1010,
                        forward.bytes.begin() + end * 1010);
        end = start;
    }
    EXPECT_TRUE(reverse.bytes == expected);
    // 8-bit: the high byte of each 16-bit sample with its top bit inverted.
    std::vector<UInt8> data = w.data;
    ScriptedSource script;
    script.records = {SoundRecord(kIMA, 1, static_cast<SInt32>(packets * 505), data.data(),
                                  static_cast<SInt32>(data.size()), w.sampleRate, 8)};
    ComponentInstance codec = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), kIMA, &codec), kErrNone);
    std::vector<UInt8> a = atoms;
    ASSERT_EQ(SoundComponentSetInfo(codec, nullptr, FourCC("wave"), a.data()), kErrNone);
    SoundComponentData want{};
    want.format = FourCC("raw ");
    want.sampleSize = 8;
    want.numChannels = 1;
    // 600 / 505 leaves room for one whole packet, where the usual limit would give four.
    want.sampleCount = 600;  // at most 600 frames a call: one packet
    SoundComponentData* actual = nullptr;
    ASSERT_EQ(SoundComponentSetOutput(codec, &want, &actual), kErrNone);
    ASSERT_EQ(SoundComponentSetSource(codec, nullptr, script.Open()), kErrNone);
    SoundComponentData* out = nullptr;
    ASSERT_EQ(SoundComponentGetSourceData(codec, &out), kErrNone);
    ASSERT_EQ(out->sampleCount, 505);
    // The 'twos' samples are big-endian, so byte 2 * i is the high byte. Inverting its top bit
    // turns signed into offset binary: silence 0x00 becomes 0x80, and the lowest value 0x80
    // becomes 0x00.
    for (int i = 0; i < 505; ++i)
        ASSERT_EQ(out->buffer[i], forward.bytes[2 * i] ^ 0x80) << i;
    CloseComponent(codec);
}

TEST(SoundComponentFrame, ReadsStayInsideTheBytesARecordHolds) {
    // Records whose counts claim more packets than their bytes hold: nothing past the bytes is read
    // (the buffers are exactly that long, so a sanitizer build catches a read past them).
    const WavFile ms = ReadWavFile(AdpcmFixturePath("ms_mono_256.wav"));
    const WavFile ima = ReadWavFile(AdpcmFixturePath("ima_mono_256.wav"));
    struct Case {
        OSType format;
        const WavFile* w;
        SInt32 framesPerPacket;
    };
    for (const Case& c : {Case{kMS, &ms, 500}, Case{kIMA, &ima, 505}}) {
        std::vector<UInt8> atoms = WaveAtomsForFmt(c.w->fmt, c.format);
        // A separate vector of exactly 356 bytes, because a read past the packet data inside the
        // full fixture would still land in valid memory.
        std::vector<UInt8> bytes(c.w->data.begin(), c.w->data.begin() + 256 + 100);  // a packet and a part
        ScriptedSource script;
        script.records = {SoundRecord(c.format, 1, 10 * c.framesPerPacket, bytes.data(), 356)};
        ComponentInstance codec = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), c.format, &codec), kErrNone);
        ASSERT_EQ(SoundComponentSetInfo(codec, nullptr, FourCC("wave"), atoms.data()), kErrNone);
        ASSERT_EQ(SoundComponentSetSource(codec, nullptr, script.Open()), kErrNone);
        SInt32 total = 0;
        // The loop ends at the empty record. The limit of 20 pulls keeps a codec that never
        // reports the end from hanging the test.
        for (int i = 0; i < 20; ++i) {
            SoundComponentData* out = nullptr;
            ASSERT_EQ(SoundComponentGetSourceData(codec, &out), kErrNone);
            if (out->sampleCount == 0) break;
            total += out->sampleCount;
        }
        // The record claims ten packets, but its bytes touch two. The bound holds whether the
        // partial packet is dropped or counted: at most 1000 frames for Microsoft and 1010 for
        // IMA.
        EXPECT_LE(total, 2 * c.framesPerPacket);
        CloseComponent(codec);
    }
}

// A source component other than the host's, handing one plain sound data record: one that says
// nothing of its bytes.
SoundComponentData gPlainRecord{};

// Kept per instance, so every source opened hands the shared record once and then the end.
struct PlainSourceGlobals {
    bool handed = false;
};
// The globals parameter is unnamed because this call is what creates them. They are attached to
// the instance through self.
VYStatus PlainOpen(PlainSourceGlobals*, ComponentInstance self) {
    PlainSourceGlobals* g = nullptr;
    return NewComponentGlobals(self, &g);
}
VYStatus PlainClose(PlainSourceGlobals* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus PlainGetSourceData(PlainSourceGlobals* g, SoundComponentDataPtr* out) {
    // Static, because the caller is given its address and reads it after this function has
    // returned. Its zero frame count marks the end.
    static SoundComponentData end{};
    *out = g->handed ? &end : &gPlainRecord;
    g->handed = true;
    return kErrNone;
}
// Needed because a decompressor asks its source for an output format when the two are connected.
// This one agrees to anything and leaves the reply pointer untouched.
VYStatus PlainSetOutput(PlainSourceGlobals*, SoundComponentDataPtr, SoundComponentDataPtr*) {
    return kErrNone;
}
constexpr SelectorEntry kPlainSelectors[] = {
    ROW(ComponentClose, PlainClose),
    ROW(ComponentOpen, PlainOpen),
    ROW(SoundComponentGetSourceData, PlainGetSourceData),
    ROW(SoundComponentSetOutput, PlainSetOutput),
};
constexpr SelectorRange kPlainRanges[] = {{6}};
constexpr SelectorTable kPlainTable{kPlainSelectors, 2, kPlainRanges, 128};
VYStatus PlainSourceDispatch(ComponentParameters* params, void* storage) {
    // The table is a template argument, so it has to be a compile-time constant.
    return DispatchFromTable<kPlainTable>(params, storage);
}

ComponentInstance OpenPlainSource() {
    // The static local registers the component on the first call and keeps the result, so later
    // calls just open another instance. A failed registration gives null, which the caller checks.
    static const Component plain = [] {
        ComponentRegistration r{};
        r.description = {FourCC("tsrc"), FourCC("plai"), FourCC("test"), 0, 0};
        r.entry = PlainSourceDispatch;
        r.name = "Plain sound source";
        r.sourceFolder = "tests/audio/soundcomponents";
        return RegisterComponentWithEntry(r);
    }();
    return plain ? OpenComponent(plain) : nullptr;
}

// Compressed sound whose record gives no byte count is refused, not decoded on the strength of its
// frame count: by the host's source when its procedure leaves the count out, and by each
// decompressor when another source hands such a record. The buffer is one packet long while the
// count claims a thousand, so a sanitizer build catches a decoder that trusts the count.
TEST(SoundComponentFrame, ARecordWithoutAByteCountIsRefused) {
    std::vector<UInt8> packet(256, 0);
    for (const OSType subtype : {kMS, kIMA, FourCC("dvca"), FourCC("QDMC"), FourCC("QDM2")}) {
        SCOPED_TRACE(FourCCString(subtype));
        {
            ExtendedSoundComponentData unsized = SoundRecord(subtype, 1, 1000 * 2041, packet.data(), 256);
            // Clears the flags that declare the extended fields, so the 256 passed above no longer
            // counts as a stated size.
            unsized.extendedFlags = 0;
            // The inner scope ends this chain, closing its codec and source, before the second
            // half opens its own.
            Chain chain(subtype, {unsized});
            VYStatus err = kErrNone;
            chain.Pull(&err);
            EXPECT_EQ(err, kErrParam) << "through the host's source";
        }
        // Reset for each format, and filled in before the pull because the plain source hands out
        // the address of this global.
        gPlainRecord = SoundComponentData{};
        gPlainRecord.format = subtype;
        gPlainRecord.numChannels = 1;
        gPlainRecord.sampleSize = 16;
        // Unsigned because 44100 << 16 is 2890137600, more than a signed 32-bit int holds.
        gPlainRecord.sampleRate = 44100u << 16;
        gPlainRecord.sampleCount = 1000 * 2041;
        gPlainRecord.buffer = packet.data();
        ComponentInstance codec = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), subtype, &codec), kErrNone);
        ComponentInstance source = OpenPlainSource();
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(SoundComponentSetSource(codec, nullptr, source), kErrNone);
        // The plain source's table has no row for this selector, so the status is left unchecked.
        // The pull below is what the test judges.
        SoundComponentPlaySourceBuffer(codec, nullptr, nullptr, 0);
        SoundComponentData* out = nullptr;
        EXPECT_EQ(SoundComponentGetSourceData(codec, &out), kErrParam) << "from a plain record";
        CloseComponent(codec);
    }
}

}  // namespace
