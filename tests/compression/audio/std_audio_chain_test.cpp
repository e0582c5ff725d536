// The standard audio compression component's chain, through SCAudioFillBuffer: linear-PCM and
// G.711 outputs against what ffmpeg's encoders make of the same sources
// (tests/data/compression/audio/make_pcm.sh), the matrix mixer's down-mix against a float model
// of the host's mix map, the shape of the chain for each channel-count case, and the set rules
// that rebuild it or change the running converter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/sound/audio_converter.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "tests/compression/audio/std_audio_fill.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace stdaudio_test;

// Short names for the format tables below, combined with `|`. Leaving out kBE means little-endian
// and leaving out kSI means unsigned, so kSI alone is the s24le case and plain 0 the u8 one.
constexpr UInt32 kBE = kSonorelFormatFlagIsBigEndian, kSI = kSonorelFormatFlagIsSignedInteger,
                 kFloat = kSonorelFormatFlagIsFloat, kPlanar = kSonorelFormatFlagIsNonInterleaved;

// The check is EXPECT because an ASSERT cannot be used in a function that returns a value. A file
// that does not open is recorded as a failure and yields an empty vector, and the calling test
// carries on with it.
std::vector<uint8_t> ReadData(const std::string& name) {
    std::ifstream in(TestDataPath("/compression/audio/", name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wraps raw bytes as the Source that the component's input callback reads. A frame is one sample
// from each channel: stereo at 2 bytes a sample gives 4 bytes, at 3 bytes it gives 6. Fields not
// set here keep Source's own defaults.
Source Interleaved(std::vector<uint8_t> bytes, UInt32 channels, UInt32 bytesPerSample, UInt32 chunk = 1000) {
    Source s;
    s.bytes = std::move(bytes);
    s.channels = channels;
    s.bytesPerFrame = channels * bytesPerSample;
    s.chunk = chunk;
    return s;
}

// Interleaved samples of `size` bytes each as their channels one after another.
std::vector<uint8_t> Deinterleave(const std::vector<uint8_t>& in, UInt32 channels, UInt32 size) {
    // With 2 channels, 4-byte samples and 3 frames, channel 1 of frame 1 moves from sample 1*2+1 =
    // 3 to sample 1*3+1 = 4. The division counts whole frames only, so trailing bytes that do not
    // fill a frame are not copied and stay zero in the result.
    const size_t frames = in.size() / size / channels;
    std::vector<uint8_t> out(in.size());
    for (size_t f = 0; f < frames; ++f)
        for (UInt32 c = 0; c < channels; ++c)
            std::memcpy(&out[(c * frames + f) * size], &in[(f * channels + c) * size], size);
    return out;
}

TEST(StdAudioChain, LinearPCMAndG711OutputsEqualFfmpegsEncoders) {
    // One conversion: the source file with its depth and flags, the output asked for, and the file
    // holding the expected bytes.
    struct Case {
        const char* source;
        UInt32 sourceBits, sourceFlags;
        AudioStreamBasicDescription out;
        const char* reference;
        bool planar;  // the reference is interleaved; the output one buffer a channel
    } cases[] = {
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 8, 0), "from_s16be.u8", false},
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 16, kSI), "from_s16be.s16le", false},
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 24, kBE | kSI), "from_s16be.s24be", false},
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 24, kSI), "from_s16be.s24le", false},
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 32, kBE | kSI), "from_s16be.s32be", false},
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 32, kSI), "from_s16be.s32le", false},
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 32, kBE | kFloat), "from_s16be.f32be", false},
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 32, kFloat), "from_s16be.f32le", false},
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 64, kBE | kFloat), "from_s16be.f64be", false},
        {"source_s16be.raw", 16, kBE | kSI, Linear(44100, 2, 32, kFloat | kPlanar), "from_s16be.f32le", true},
        {"source_s16be.raw", 16, kBE | kSI, Coded(44100, 2, FourCC("ulaw")), "from_s16be.mulaw", false},
        {"source_s16be.raw", 16, kBE | kSI, Coded(44100, 2, FourCC("alaw")), "from_s16be.alaw", false},
        {"source_s24le.raw", 24, kSI, Linear(44100, 2, 16, kBE | kSI), "from_s24le.s16be", false},
        {"source_s24le.raw", 24, kSI, Linear(44100, 2, 32, kSI), "from_s24le.s32le", false},
        {"source_s24le.raw", 24, kSI, Linear(44100, 2, 32, kBE | kFloat), "from_s24le.f32be", false},
    };
    // A new component for each case, so no setting carries over. An ASSERT that fails leaves the
    // whole test, and the later cases then do not run.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reference);
        StdAudio a;
        const UInt32 unlocked[2] = {0, 0};
        // Zeroes in both words leave the format flags unlocked. With the float flag locked, an
        // integer output is turned into float, as OutputDescriptionRules checks, and the integer
        // rows of this table could not match.
        ASSERT_EQ(a.Set(FourCC("crlp"), unlocked), kErrNone);
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, k.sourceBits, k.sourceFlags)), kErrNone);
        // The output is set after the source because an output nobody has chosen follows each new
        // source; once set, it stays.
        ASSERT_EQ(a.Set(FourCC("osbd"), k.out), kErrNone);
        const AudioStreamBasicDescription out = a.Desc(FourCC("osbd"));
        // Checks that the component kept the requested format before any bytes are compared.
        ASSERT_EQ(out.mFormatID, k.out.mFormatID);
        Source s = Interleaved(ReadData(k.source), 2, k.sourceBits / 8);
        // Starts as something other than success, so a pull that never writes the status fails the
        // check below.
        VYStatus err = -1;
        // Pulls of 700 against a source chunk of 1000 keep the two sides' boundaries from lining
        // up, so the chain has to carry input over from one pull to the next.
        const std::vector<uint8_t> got = PullLinear(a, s, 700, &err);
        EXPECT_EQ(err, kErrNone);
        std::vector<uint8_t> want = ReadData(k.reference);
        // The planar row is 32-bit float, hence the 4. The reference is rearranged into the left
        // channel's samples followed by the right's, the order in which the pulled bytes are
        // compared.
        if (k.planar) want = Deinterleave(want, 2, 4);
        ASSERT_EQ(got.size(), want.size());
        // Compared inside EXPECT_TRUE so that a mismatch reports the case name from the trace and
        // not the contents of two long buffers.
        EXPECT_TRUE(got == want);
    }
}

// The host's gains from each source channel of `in` to each channel of `out` (rows of outputs).
std::vector<float> MixMap(AudioChannelLayoutTag in, AudioChannelLayoutTag out, UInt32 ins, UInt32 outs) {
    // Both layouts are zeroed and given a tag alone, so the tag is all that describes the
    // channels. The request holds pointers to these locals, which live until the call returns.
    AudioChannelLayout a{}, b{};
    a.mChannelLayoutTag = in;
    b.mChannelLayoutTag = out;
    const AudioMixMapLayouts layouts{&a, &b};
    std::vector<float> gains(static_cast<size_t>(ins) * outs);
    // The size goes in and out in bytes: six sources to two outputs is 12 gains, 48 bytes. The
    // gain from source i to output o is read back as gains[i * outs + o].
    UInt32 size = static_cast<UInt32>(gains.size() * 4);
    EXPECT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size, gains.data()),
              kErrNone);
    return gains;
}

// Repeatable 16-bit test noise: the same seed gives the same bytes on each run, which lets two
// encoders be fed identical input. `samples` counts single samples, not frames.
std::vector<uint8_t> Noise(size_t samples, UInt32 seed) {
    std::vector<uint8_t> b(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The shift keeps the upper 15 bits, 0 to 32767, and the subtraction moves them to -8192
        // to 24575, which fits an int16_t. The multiplication above wraps modulo 2^32, which is
        // well defined for unsigned values.
        const int16_t v = static_cast<int16_t>(seed >> 17) - 8192;
        std::memcpy(&b[i * 2], &v, 2);  // this machine's order: the source says so
    }
    return b;
}

struct MixCase {
    const char* what;
    UInt32 ins;
    AudioChannelLayoutTag inTag;  // 0: no source layout (the mixer's own defaults)
    AudioChannelLayoutTag mapTag;  // the layout the model maps from
    // Used both as the source's chunk and as the size of each pull. 8192 is above the mixer's
    // initial limit of 4096 and makes it grow; 1000 is below and leaves the limit alone.
    UInt32 pull;
};

// Source and output differ in channel count, which is what puts a mixer in the chain. The float
// result is compared with a sum computed here from the host's gains, and the mixer's slice limit
// is read before and after the pull.
TEST(StdAudioChain, TheMixerDownMixesAsTheHostsMixMapSays) {
    const MixCase cases[] = {
        {"5.1 to stereo, 8192 frames at once", 6, UnmarkedAudioLayoutTag(6), UnmarkedAudioLayoutTag(6), 8192},
        {"mono without a layout to stereo", 1, 0, kSonorelChannelLayoutTag_Mono, 1000},
    };
    for (const MixCase& k : cases) {
        SCOPED_TRACE(k.what);
        StdAudio a;
        const UInt32 native = kSonorelFormatFlagsNativeEndian;
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, k.ins, 16, native | kSI)), kErrNone);
        // Set after the source description, because a layout is checked against the source's
        // channel count; LayoutCookieAndRestrictionRules shows a three-channel one refused for a
        // stereo source.
        if (k.inTag) {
            AudioChannelLayout l{};
            l.mChannelLayoutTag = k.inTag;
            ASSERT_EQ(a.Set(FourCC("icly"), l), kErrNone);
        }
        ASSERT_EQ(a.Set(FourCC("osbd"), Linear(44100, 2, 32, native | kFloat)), kErrNone);
        // A source converter (16-bit integers are not canonical), the mixer and the output converter.
        // (a class without its converter answers -2209; the converter itself may not know the ID).
        EXPECT_NE(VYGetComponentPropertyInfo(a.ci, kStdAudioInputConverterClass, FourCC("prmm"), nullptr, nullptr,
                                             nullptr),
                  kErrStateForbids);
        UInt32 maxFrames = 0;
        ASSERT_EQ(a.Get(kSonorelUnitPropertyMaximumFramesPerSlice, &maxFrames, kStdAudioMixerGlobalClass), kErrNone);
        // The limit before anything has been pulled; the check after the pull shows whether it
        // grew.
        EXPECT_EQ(maxFrames, 4096u);
        // Not a multiple of 8192: that case runs two full slices and a last one of 20000 - 16384 =
        // 3616 frames, so a short final slice is covered too.
        const size_t frames = 20000;
        Source s = Interleaved(Noise(frames * k.ins, 7 + k.ins), k.ins, 2, k.pull);
        VYStatus err = -1;
        const std::vector<uint8_t> got = PullLinear(a, s, k.pull, &err);
        EXPECT_EQ(err, kErrNone);
        // 20000 frames of two 4-byte floats, 160000 bytes. The loop below indexes `got` by frame,
        // so a shorter result has to stop the test here.
        ASSERT_EQ(got.size(), frames * 2 * 4);
        const std::vector<float> gains = MixMap(k.mapTag, kSonorelChannelLayoutTag_Stereo, k.ins, 2);
        double worst = 0;
        for (size_t f = 0; f < frames; ++f)
            for (UInt32 o = 0; o < 2; ++o) {
                double want = 0;
                for (UInt32 i = 0; i < k.ins; ++i) {
                    int16_t v;
                    std::memcpy(&v, &s.bytes[(f * k.ins + i) * 2], 2);
                    // Scales the integer to the float range before the gain, so 16384 counts as
                    // 0.5. The sum is not clamped, so a mix beyond 1.0 is compared as it stands.
                    want += v / 32768.0 * gains[i * 2 + o];
                }
                float have;
                // Copied out with memcpy because the byte vector is not an array of floats that
                // could be read through a cast pointer.
                std::memcpy(&have, &got[(f * 2 + o) * 4], 4);
                worst = std::max(worst, std::fabs(have - want));
            }
        // Tighter than one 16-bit step, which is 1/32768 or about 3.1e-5, yet wide enough for the
        // mixer's single-precision rounding.
        EXPECT_LE(worst, 1e-5);
        ASSERT_EQ(a.Get(kSonorelUnitPropertyMaximumFramesPerSlice, &maxFrames, kStdAudioMixerGlobalClass), kErrNone);
        // The limit grows to the largest pull and never drops below its start: 8192 in the first
        // case, still 4096 after pulls of 1000.
        EXPECT_EQ(maxFrames, std::max<UInt32>(4096, k.pull));
    }
}

// Only the source is set here, and the output is left to follow it. With two channels on both
// sides the chain is a single converter, which the refused property queries show.
TEST(StdAudioChain, EqualChannelCountsBuildOneConverterThatPullsTheClientDirectly) {
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(48000, 2, 16, kBE | kSI)), kErrNone);
    // The output followed the source, and no mixer or source converter stands between them.
    const AudioStreamBasicDescription out = a.Desc(FourCC("osbd"));
    EXPECT_EQ(out.mSampleRate, 48000.0);
    EXPECT_EQ(out.mChannelsPerFrame, 2u);
    // The class of a stage that is not in the chain answers kErrStateForbids, so this error stands
    // for the absence of the mixer, and the next query does the same for the source converter.
    EXPECT_EQ(VYGetComponentPropertyInfo(a.ci, kStdAudioMixerGlobalClass, kSonorelUnitPropertyMaximumFramesPerSlice,
                                         nullptr, nullptr, nullptr),
              kErrStateForbids);
    EXPECT_EQ(VYGetComponentPropertyInfo(a.ci, kStdAudioInputConverterClass, FourCC("acid"), nullptr, nullptr, nullptr),
              kErrStateForbids);
    Source s = Interleaved(ReadData("source_s16be.raw"), 2, 2, 512);
    const std::vector<uint8_t> got = PullLinear(a, s, 4096);
    // Output and source formats are the same, so the bytes must come through unchanged, although
    // the pull of 4096 is far larger than the source's chunk of 512.
    EXPECT_TRUE(got == s.bytes);
    EXPECT_EQ(SCAudioReset(a.ci), kErrNone);
}

TEST(StdAudioChain, FillRefusals) {
    StdAudio fresh;  // the placeholder source is wider than the host's converters take: no chain yet
    // 400 bytes of 16-bit stereo are 100 frames, the same as the packet count asked for and the
    // room in the buffer. That leaves the component's state as the one reason for the first
    // refusal.
    Source s = Interleaved(std::vector<uint8_t>(400), 2, 2);
    std::vector<uint8_t> room(400);
    AudioBufferList list{1, {{2, 400, room.data()}}};
    UInt32 packets = 100;
    EXPECT_EQ(SCAudioFillBuffer(fresh.ci, Source::Proc, &s, &packets, &list, nullptr), kErrStateForbids);
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
    // From here on the component has a chain, and each call spoils a single argument: a packet
    // count of zero, then no input callback, then no packet count at all. The count is put back to
    // 100 in between so that the zero does not cause the second refusal.
    packets = 0;
    EXPECT_EQ(SCAudioFillBuffer(a.ci, Source::Proc, &s, &packets, &list, nullptr), kErrParam);
    packets = 100;
    EXPECT_EQ(SCAudioFillBuffer(a.ci, nullptr, &s, &packets, &list, nullptr), kErrParam);
    EXPECT_EQ(SCAudioFillBuffer(a.ci, Source::Proc, &s, nullptr, &list, nullptr), kErrParam);
}

TEST(StdAudioChain, OutputDescriptionRules) {
    // Lossless output carries the source's depth in its flags.
    for (const auto& [bits, flags] : {std::pair<UInt32, UInt32>{24, 3}, {16, 1}}) {
        StdAudio a;
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, bits, kBE | kSI)), kErrNone);
        ASSERT_EQ(a.Set(FourCC("osbd"), Coded(44100, 2, FourCC("alac"))), kErrNone);
        // The value read back depends on the source set before: 3 for 24 bits and 1 for 16. The
        // ALAC and FLAC tests further down see the same values.
        EXPECT_EQ(a.Desc(FourCC("osbd")).mFormatFlags, flags) << bits;
    }
    // The float lock: 32-bit float, 64-bit from a wider integer.
    for (const auto& [bits, want] : {std::pair<UInt32, UInt32>{16, 32}, {32, 32}}) {
        StdAudio a;
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
        // The integer output is chosen before the lock is set, so the lock has to change a
        // description that already exists. The source is 16-bit in both rounds and only this depth
        // varies.
        ASSERT_EQ(a.Set(FourCC("osbd"), Linear(44100, 2, bits, kBE | kSI)), kErrNone);
        const UInt32 lock[2] = {kFloat, kFloat};
        ASSERT_EQ(a.Set(FourCC("crlp"), lock), kErrNone);
        const AudioStreamBasicDescription out = a.Desc(FourCC("osbd"));
        EXPECT_TRUE(out.mFormatFlags & kFloat) << bits;
        // The signed-integer flag has to go when the float flag comes, since the two describe the
        // same sample in conflicting ways.
        EXPECT_FALSE(out.mFormatFlags & kSI) << bits;
        EXPECT_EQ(out.mBitsPerChannel, want) << bits;
    }
}

// Records property notifications in the order they arrive, so a test can compare order and number
// in one step. The listener is a plain function, and the object reaches it through refcon.
struct Heard {
    std::vector<OSType> ids;
    static void Proc(ComponentInstance, ComponentPropertyClass, ComponentPropertyID id, void* refcon) {
        static_cast<Heard*>(refcon)->ids.push_back(id);
    }
};

TEST(StdAudioChain, SourceAndOutputDescriptionNotifications) {
    StdAudio a;
    Heard heard;
    // 'reco' is listened to from the start, so the first two comparisons also prove that it is not
    // sent for a new source or a new depth.
    for (OSType id : {FourCC("isbd"), FourCC("osbd"), FourCC("reco")})
        ASSERT_EQ(VYAddComponentPropertyListener(a.ci, kStdAudioPropertyClass, id, Heard::Proc, &heard), kErrNone);
    // The unchosen output follows a new source: 'isbd' then 'osbd', each once, after the call.
    const AudioStreamBasicDescription source = Linear(32000, 2, 16, kBE | kSI);
    ASSERT_EQ(a.Set(FourCC("isbd"), source), kErrNone);
    EXPECT_EQ(heard.ids, (std::vector<OSType>{FourCC("isbd"), FourCC("osbd")}));
    const AudioStreamBasicDescription out = a.Desc(FourCC("osbd"));
    // A comparison of the whole structure, which means the output takes over every field of the
    // source and not just rate and depth.
    EXPECT_EQ(std::memcmp(&out, &source, sizeof out), 0);
    // The same output twice: told once.
    heard.ids.clear();
    const AudioStreamBasicDescription wide = Linear(32000, 2, 24, kBE | kSI);
    ASSERT_EQ(a.Set(FourCC("osbd"), wide), kErrNone);
    ASSERT_EQ(a.Set(FourCC("osbd"), wide), kErrNone);
    // The second call sets what is already there and still succeeds; it just sends no
    // notification.
    EXPECT_EQ(heard.ids, (std::vector<OSType>{FourCC("osbd")}));
    // Only the rate: the running converter takes it; 0 leaves it to the codec, read back as its rate.
    heard.ids.clear();
    AudioStreamBasicDescription rate = wide;
    rate.mSampleRate = 0;
    ASSERT_EQ(a.Set(FourCC("osbd"), rate), kErrNone);
    UInt8 recommended = 0;
    ASSERT_EQ(a.Get(FourCC("reco"), &recommended), kErrNone);
    // The rate 0 left the choice to the codec, and 'reco' now reads 1. The description reads back
    // 32000, never the 0 that was set.
    EXPECT_EQ(recommended, 1);
    EXPECT_EQ(a.Desc(FourCC("osbd")).mSampleRate, 32000.0);
    EXPECT_EQ(heard.ids, (std::vector<OSType>{FourCC("osbd"), FourCC("reco")}));
    // A rate with another depth is not a rate-only change: both take.
    AudioStreamBasicDescription both = Linear(22050, 2, 16, kBE | kSI);
    // Goes from 24 bits at the source's rate to 16 bits at 22050. A path that handed over the rate
    // alone would leave the depth at 24.
    ASSERT_EQ(a.Set(FourCC("osbd"), both), kErrNone);
    const AudioStreamBasicDescription now = a.Desc(FourCC("osbd"));
    EXPECT_EQ(now.mSampleRate, 22050.0);
    EXPECT_EQ(now.mBitsPerChannel, 16u);
    // A chosen output no longer follows the source.
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(48000, 2, 16, kBE | kSI)), kErrNone);
    // The source moved from 32000 to 48000 while the output stayed at the 22050 set above.
    EXPECT_EQ(a.Desc(FourCC("osbd")).mSampleRate, 22050.0);
}

TEST(StdAudioChain, LayoutCookieAndRestrictionRules) {
    struct Case {
        const char* what;
        OSType source;  // the source's format
        OSType id;
        // Raw bytes instead of a typed value, so that empty, cut-off and inconsistent values can
        // be sent as well.
        std::vector<uint8_t> value;
        VYStatus err;
    };
    AudioChannelLayout three{};
    three.mChannelLayoutTag = (113u << 16) | 3;
    // Takes the structure in this machine's byte order, the way a caller would pass it.
    auto bytes = [](const AudioChannelLayout& l) {
        const auto* p = reinterpret_cast<const uint8_t*>(&l);
        return std::vector<uint8_t>(p, p + sizeof l);
    };
    std::vector<uint8_t> overlong = bytes(three);
    // Builds a layout that claims more than it holds. Clearing the four bytes at offset 8 and
    // setting the first to 5 makes the description count 5 on a little-endian machine, and the tag
    // at offset 0 is cleared too. The component has to compare the count with the size it was
    // given before it reads any description.
    StoreBE32(overlong.data() + 8, 0);
    overlong[8] = 5;  // five descriptions in 32 bytes
    std::memcpy(overlong.data(), "\0\0\0\0", 4);
    // The error tells the kind of refusal: kErrStateForbids for a well-formed layout whose channel
    // count does not fit the stream, kErrParam for bytes that do not form a value. Six bytes of
    // 'crf#', for example, are one and a half four-byte format IDs.
    const Case cases[] = {
        {"'clay' of three channels for a stereo output", kSonorelFormatLinearPCM, FourCC("clay"), bytes(three),
         kErrStateForbids},
        {"an empty 'clay'", kSonorelFormatLinearPCM, FourCC("clay"), {}, kErrParam},
        {"'clay' whose descriptions pass its bytes", kSonorelFormatLinearPCM, FourCC("clay"), overlong, kErrParam},
        {"'icly' of three channels for a stereo source", kSonorelFormatLinearPCM, FourCC("icly"), bytes(three),
         kErrStateForbids},
        {"any 'ikki' for an 'ima4' source", FourCC("ima4"), FourCC("ikki"), {0, 0, 0, 12, 'a', 'b', 'c', 'd', 1, 2, 3, 4},
         kErrFormatUnsupported},
        {"'crf#' of six bytes", kSonorelFormatLinearPCM, FourCC("crf#"), {0, 0, 0, 1, 0, 0}, kErrParam},
        {"'crr#' of part of a range", kSonorelFormatLinearPCM, FourCC("crr#"), std::vector<uint8_t>(12), kErrParam},
    };
    for (const Case& k : cases) {
        StdAudio a;
        const AudioStreamBasicDescription source =
            k.source == kSonorelFormatLinearPCM ? Linear(44100, 2, 16, kBE | kSI) : Coded(44100, 2, k.source);
        ASSERT_EQ(a.Set(FourCC("isbd"), source), kErrNone) << k.what;
        // The source was accepted just above, so the refusal is down to this value.
        EXPECT_EQ(a.SetBytes(k.id, k.value), k.err) << k.what;
    }
    // A stereo layout the client's restriction leaves out.
    {
        StdAudio a;
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
        const UInt32 stereoOnly[1] = {kSonorelChannelLayoutTag_Stereo};
        ASSERT_EQ(a.Set(FourCC("crl#"), stereoOnly), kErrNone);
        AudioChannelLayout headphones{};
        headphones.mChannelLayoutTag = (102u << 16) | 2;
        // Two channels do fit the stereo output, so the count is not the objection. The
        // restriction is, and it answers with a different error from the three-channel case.
        EXPECT_EQ(a.Set(FourCC("clay"), headphones), kErrFormatUnsupported);
    }
    // The restrictions move the output into what they allow.
    {
        StdAudio a;
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
        const UInt32 ima4[1] = {FourCC("ima4")};
        ASSERT_EQ(a.Set(FourCC("crf#"), ima4), kErrNone);
        EXPECT_EQ(a.List<UInt32>(FourCC("acf#")), (std::vector<UInt32>{FourCC("ima4")}));
        // The output was never chosen and had followed the linear-PCM source; the restriction
        // moves it to the one format still allowed.
        EXPECT_EQ(a.Desc(FourCC("osbd")).mFormatID, FourCC("ima4"));
    }
    {
        StdAudio a;
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
        const UInt32 only24[1] = {24};
        ASSERT_EQ(a.Set(FourCC("crb#"), only24), kErrNone);
        const AudioStreamBasicDescription out = a.Desc(FourCC("osbd"));
        EXPECT_EQ(out.mBitsPerChannel, 24u);
        EXPECT_TRUE(out.mFormatFlags & kSI);
        // Packed samples: 3 bytes for each of two channels. The depth changes from 16 to 24 while
        // the samples stay signed integers.
        EXPECT_EQ(out.mBytesPerFrame, 6u);
    }
}

}  // namespace

namespace {

using namespace stdaudio_test;

// Every packet of a compressed output, pulled 64 at a time: the bytes of each.
std::vector<std::vector<uint8_t>> PullPackets(const StdAudio& a, Source& s) {
    // Asks for the largest packet in bytes, so that 64 of any size fit the buffer. The minimum of
    // 1 below keeps the buffer from being empty if the answer is 0.
    UInt32 largest = 0;
    EXPECT_EQ(a.Get(FourCC("xops"), &largest), kErrNone);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> room(64 * static_cast<size_t>(std::max<UInt32>(largest, 1)));
    std::vector<SonorelStreamPacketDescription> d(64);
    // The bound ends the loop even if the component never reports the end of its output. It allows
    // 10000 * 64 = 640000 packets, far more than these tests make.
    for (int guard = 0; guard < 10000; ++guard) {
        // The list and the count are set up anew in each round, because the call uses them for
        // input and output alike: room going in, what was delivered coming back.
        AudioBufferList list{1, {{2, static_cast<UInt32>(room.size()), room.data()}}};
        UInt32 n = 64;
        const VYStatus err = SCAudioFillBuffer(a.ci, Source::Proc, &s, &n, &list, d.data());
        // Packets are copied out before the status is looked at, so those delivered along with an
        // error or with the end are kept. Copies are needed since the next round writes into the
        // same room. The status itself is not passed on; a caller notices an early stop by the
        // packets it gets.
        for (UInt32 i = 0; i < n; ++i)
            packets.emplace_back(room.begin() + d[i].mStartOffset,
                                 room.begin() + d[i].mStartOffset + d[i].mDataByteSize);
        if (err != kErrNone || n == 0) break;
    }
    return packets;
}

// Lets the host converter's callback, which has a different signature, draw on the same
// Source::Proc as the component. It passes null for the component instance and only points to the
// Source, which must outlive the conversion.
struct ConverterFeed {
    Source* s;
    static VYStatus Proc(SonorelConverterRef, UInt32* io, AudioBufferList* data, SonorelStreamPacketDescription** d,
                         void* refCon) {
        return Source::Proc(nullptr, io, data, d, static_cast<ConverterFeed*>(refCon)->s);
    }
};

TEST(StdAudioChain, AACPacketsEqualTheHostEncodersOnTheSameSamples) {
    // 44100 frames * 2 channels * 2 seconds of samples, in this machine's byte order as the format
    // below declares.
    const std::vector<uint8_t> samples = Noise(44100 * 2 * 2, 99);
    const AudioStreamBasicDescription in = Linear(44100, 2, 16, kSonorelFormatFlagsNativeEndian | kSI);
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), in), kErrNone);
    ASSERT_EQ(a.Set(FourCC("osbd"), Coded(44100, 2, FourCC("aac "))), kErrNone);
    const UInt32 bitRate = 128000;
    // Sent after the output format, since it goes to the output converter and that exists only
    // once the chain is built. The reference converter below gets the same rate; at different
    // rates the packets could not be equal.
    ASSERT_EQ(VYSetComponentProperty(a.ci, kStdAudioOutputConverterClass, kSonorelConverterEncodeBitRate, 4, &bitRate),
              kErrNone);
    Source ours = Interleaved(samples, 2, 2, 777);
    const std::vector<std::vector<uint8_t>> got = PullPackets(a, ours);
    // The host's converter alone, made as the component makes it.
    AudioStreamBasicDescription out = Coded(44100, 2, FourCC("aac "));
    SonorelConverterRef c = nullptr;
    ASSERT_EQ(AudioConverterNew(&in, &out, &c), kErrNone);
    ASSERT_EQ(AudioConverterSetProperty(c, kSonorelConverterEncodeBitRate, 4, &bitRate), kErrNone);
    // A second Source over the same samples, so the reference encoder also starts at the first
    // one. The chunk is 777 as well, which keeps the input calls alike on both sides.
    Source theirs = Interleaved(samples, 2, 2, 777);
    ConverterFeed feed{&theirs};
    std::vector<std::vector<uint8_t>> want;
    std::vector<uint8_t> room(64 * 6144);
    std::vector<SonorelStreamPacketDescription> d(64);
    for (int guard = 0; guard < 10000; ++guard) {
        AudioBufferList list{1, {{2, static_cast<UInt32>(room.size()), room.data()}}};
        UInt32 n = 64;
        const VYStatus err = AudioConverterFillComplexBuffer(c, ConverterFeed::Proc, &feed, &n, &list, d.data());
        for (UInt32 i = 0; i < n; ++i)
            want.emplace_back(room.begin() + d[i].mStartOffset, room.begin() + d[i].mStartOffset + d[i].mDataByteSize);
        if (err != kErrNone || n == 0) break;
    }
    // Disposed of before the assertions, as a failing ASSERT returns at once and would skip the
    // call.
    AudioConverterDispose(c);
    // Keeps two empty or cut-off results from passing as equal. AAC-LC packs 1024 frames in a
    // packet, and 88200 frames make about 86 packets.
    ASSERT_GT(want.size(), 80u);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

TEST(StdAudioChain, ResamplingFrom48To44100IsWithin70DBOfSox) {
    REQUIRE_OR_SKIP(ProgramOnPath("sox"), "no sox on the PATH");
    // Two seconds of two tones in float, 48 kHz, well inside the band both keep.
    const size_t frames = 96000;
    // The two amplitudes add up to 0.7 at most, so neither resampler has a reason to clip.
    std::vector<float> source(frames);
    for (size_t i = 0; i < frames; ++i)
        source[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 997.0 * i / 48000) +
                                       0.3 * std::sin(2 * M_PI * 5003.0 * i / 48000));
    ScopedTempDir dir;
    const std::string in = dir.Join("in.f32"), out = dir.Join("out.f32");
    // Written as headerless floats in this machine's order. The rate, encoding and channel count
    // therefore have to be spelled out for sox, once before each file name.
    ASSERT_TRUE(WriteBinaryFile(in, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(source.data()),
                                                         reinterpret_cast<const uint8_t*>(source.data()) + frames * 4)));
    const ToolRun sox = RunCommand("sox -t raw -r 48000 -e floating-point -b 32 -c 1 " + ShellQuoted(in) +
                                   " -t raw -r 44100 -e floating-point -b 32 -c 1 " + ShellQuoted(out) + " rate -v");
    ASSERT_EQ(sox.status, 0);
    const std::vector<uint8_t> soxBytes = ReadBinaryFile(out);
    std::vector<float> reference(soxBytes.size() / 4);
    std::memcpy(reference.data(), soxBytes.data(), reference.size() * 4);

    StdAudio a;
    const UInt32 native = kSonorelFormatFlagsNativeEndian;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(48000, 1, 32, native | kFloat)), kErrNone);
    ASSERT_EQ(a.Set(FourCC("osbd"), Linear(44100, 1, 32, native | kFloat)), kErrNone);
    const UInt32 best = 0x7F;
    ASSERT_EQ(a.Set(FourCC("qlty"), best), kErrNone);
    // The quality is set twice: on the component, and on the output converter that the formats
    // above have already built.
    ASSERT_EQ(VYSetComponentProperty(a.ci, kStdAudioOutputConverterClass, kSonorelConverterSampleRateConverterQuality,
                                     4, &best),
              kErrNone);
    Source s;
    s.bytes.assign(reinterpret_cast<const uint8_t*>(source.data()),
                   reinterpret_cast<const uint8_t*>(source.data()) + frames * 4);
    s.channels = 1;
    s.bytesPerFrame = 4;
    const std::vector<uint8_t> got = PullLinear(a, s, 4096);
    std::vector<float> ours(got.size() / 4);
    std::memcpy(ours.data(), got.data(), ours.size() * 4);
    // Away from both ends, where the filters start and stop.
    const size_t n = std::min(ours.size(), reference.size());
    ASSERT_GT(n, 80000u);
    double signal = 0, noise = 0;
    for (size_t i = 2000; i < n - 2000; ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        // Compared frame by frame without alignment, so a delay in either output counts as noise
        // just like a filter error.
        noise += (static_cast<double>(ours[i]) - reference[i]) * (static_cast<double>(ours[i]) - reference[i]);
    }
    // The floor under the noise avoids a division by zero when both outputs are identical. The
    // tones have a mean power of 0.08 + 0.045 = 0.125, so 70 dB allows an rms error of about
    // 1.1e-4.
    const double snr = 10 * std::log10(signal / std::max(noise, 1e-30));
    EXPECT_GE(snr, 70.0) << "ours " << ours.size() << " frames, sox " << reference.size();
}

}  // namespace

namespace {

using namespace stdaudio_test;

// A core audio file of constant-size packets ('desc' and 'data' chunks), which ffmpeg reads.
std::vector<uint8_t> CafOf(const AudioStreamBasicDescription& d, const std::vector<uint8_t>& packets) {
    std::vector<uint8_t> f;
    auto be32 = [&](UInt32 v) {
        uint8_t b[4];
        StoreBE32(b, v);
        f.insert(f.end(), b, b + 4);
    };
    auto be64 = [&](UInt64 v) {
        uint8_t b[8];
        StoreBE64(b, v);
        f.insert(f.end(), b, b + 8);
    };
    // The file header: the 'caff' marker, version 1 and no flags, in big-endian like the other
    // numbers in the file.
    f.insert(f.end(), {'c', 'a', 'f', 'f', 0, 1, 0, 0});
    be32(FourCC("desc"));
    // The chunk's size without its own header: an 8-byte rate and six 4-byte fields, 32 bytes.
    be64(32);
    UInt64 rate;
    // Moves the double's bits into an integer unchanged, so that be64 can store them in big-endian
    // order. A cast would convert the value instead.
    std::memcpy(&rate, &d.mSampleRate, 8);
    be64(rate);
    be32(d.mFormatID);
    be32(d.mFormatFlags);
    be32(d.mBytesPerPacket);
    be32(d.mFramesPerPacket);
    be32(d.mChannelsPerFrame);
    be32(d.mBitsPerChannel);
    be32(FourCC("data"));
    // The size includes the 4-byte edit count that stands before the packets.
    be64(packets.size() + 4);
    be32(0);  // edit count
    f.insert(f.end(), packets.begin(), packets.end());
    return f;
}

TEST(StdAudioChain, IMA4DecodedByFfmpegIsWithin25DBOfTheSource) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::vector<uint8_t> source = ReadData("source_s16be.raw");
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
    ASSERT_EQ(a.Set(FourCC("osbd"), Coded(44100, 2, FourCC("ima4"))), kErrNone);
    const AudioStreamBasicDescription out = a.Desc(FourCC("osbd"));
    ASSERT_EQ(out.mBytesPerPacket, 68u);  // 34 bytes a channel for 64 frames
    ASSERT_EQ(out.mFramesPerPacket, 64u);
    Source s = Interleaved(source, 2, 2, 300);
    // Constant-size packets: pulled as frames of the packet's bytes.
    AudioStreamBasicDescription asFrames = out;
    std::vector<uint8_t> packets;
    // Room for the 32 packets of 68 bytes asked for in each round, 2176 bytes.
    std::vector<uint8_t> room(32 * 68);
    for (int guard = 0; guard < 1000; ++guard) {
        AudioBufferList list{1, {{2, static_cast<UInt32>(room.size()), room.data()}}};
        UInt32 n = 32;
        // No packet descriptions are asked for: with constant-size packets, packet i starts at i *
        // 68.
        const VYStatus err = SCAudioFillBuffer(a.ci, Source::Proc, &s, &n, &list, nullptr);
        packets.insert(packets.end(), room.begin(), room.begin() + n * 68);
        if (err != kErrNone || n == 0) break;
    }
    ASSERT_GE(packets.size() / 68 * 64, 2048u);
    ScopedTempDir dir;
    const std::string caf = dir.Join("ima4.caf"), pcm = dir.Join("back.s16be");
    ASSERT_TRUE(WriteBinaryFile(caf, CafOf(asFrames, packets)));
    const ToolRun ff = RunCommand("ffmpeg -v error -y -i " + ShellQuoted(caf) + " -f s16be " + ShellQuoted(pcm));
    ASSERT_EQ(ff.status, 0);
    const std::vector<uint8_t> back = ReadBinaryFile(pcm);
    // IMA4 works in packets of 64 frames, so the decoded audio can run past the source. The loop
    // below walks the source's length and must not read beyond `back`.
    ASSERT_GE(back.size(), source.size());
    double signal = 0, noise = 0;
    // Steps through single samples, two bytes at a time, so both channels go into one ratio. The
    // samples are compared in place, and a shift between source and decoded audio would show up as
    // noise.
    for (size_t i = 0; i + 1 < source.size(); i += 2) {
        const double x = static_cast<int16_t>(LoadBE16(&source[i])), y = static_cast<int16_t>(LoadBE16(&back[i]));
        signal += x * x;
        noise += (x - y) * (x - y);
    }
    // The format is lossy, so the test sets a limit instead of asking for equal bytes: at 25 dB
    // the error's power is about 1/316 of the signal's. The floor of 1.0 covers an error of zero.
    EXPECT_GE(10 * std::log10(signal / std::max(noise, 1.0)), 25.0);
}

}  // namespace

namespace {

using namespace stdaudio_test;

// A core audio file of variable-size packets: 'desc', the cookie in 'kuki', the sizes in 'pakt'.
std::vector<uint8_t> VariableCaf(const AudioStreamBasicDescription& d, const std::vector<uint8_t>& cookie,
                                 const std::vector<std::vector<uint8_t>>& packets, UInt64 frames) {
    std::vector<uint8_t> f = {'c', 'a', 'f', 'f', 0, 1, 0, 0};
    auto be32 = [&](UInt32 v) {
        uint8_t b[4];
        StoreBE32(b, v);
        f.insert(f.end(), b, b + 4);
    };
    auto be64 = [&](UInt64 v) {
        uint8_t b[8];
        StoreBE64(b, v);
        f.insert(f.end(), b, b + 8);
    };
    be32(FourCC("desc"));
    be64(32);
    UInt64 rate;
    std::memcpy(&rate, &d.mSampleRate, 8);
    be64(rate);
    // The 0 in place of the bytes per packet marks the size as variable, which is why the 'pakt'
    // table is needed. The frames per packet stay constant.
    for (UInt32 v : {d.mFormatID, d.mFormatFlags, 0u, d.mFramesPerPacket, d.mChannelsPerFrame, d.mBitsPerChannel})
        be32(v);
    be32(FourCC("kuki"));
    be64(cookie.size());
    f.insert(f.end(), cookie.begin(), cookie.end());
    std::vector<uint8_t> sizes;
    for (const auto& p : packets) {
        UInt32 n = static_cast<UInt32>(p.size());
        // Five groups of 7 bits are enough for a 32-bit size.
        uint8_t groups[5];
        int k = 0;
        // Sizes are stored in 7-bit groups, highest first, with the top bit set on all but the
        // last byte. For 300 the first loop collects 0x2C and then 2, and the second writes them
        // backwards as 0x82 0x2C. The do-while gives a size of 0 its one byte.
        do {
            groups[k++] = n & 0x7F;
            n >>= 7;
        } while (n);
        while (k-- > 0)
            sizes.push_back(static_cast<uint8_t>(groups[k] | (k ? 0x80 : 0)));
    }
    be32(FourCC("pakt"));
    // The 24 bytes are the fixed part of the table: two 8-byte counts and two 4-byte ones,
    // followed by the packed sizes.
    be64(24 + sizes.size());
    be64(packets.size());
    be64(frames);
    be32(0);
    // Frames at the end of the last packet that are padding, so a decoder can cut them off. With
    // 4096 frames a packet, 25 packets and 100000 real frames give 102400 - 100000 = 2400. The
    // packets must cover at least `frames`, or the subtraction wraps.
    be32(static_cast<UInt32>(packets.size() * d.mFramesPerPacket - frames));
    f.insert(f.end(), sizes.begin(), sizes.end());
    size_t bytes = 0;
    for (const auto& p : packets)
        bytes += p.size();
    be32(FourCC("data"));
    be64(bytes + 4);
    be32(0);
    for (const auto& p : packets)
        f.insert(f.end(), p.begin(), p.end());
    return f;
}

TEST(StdAudioChain, LosslessOutputDecodedByFfmpegEqualsTheSource) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::vector<uint8_t> source = ReadData("source_s16be.raw");
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
    ASSERT_EQ(a.Set(FourCC("osbd"), Coded(44100, 2, FourCC("alac"))), kErrNone);
    const AudioStreamBasicDescription out = a.Desc(FourCC("osbd"));
    ASSERT_EQ(out.mFormatFlags, 1u);  // 16-bit source
    Source s = Interleaved(source, 2, 2, 500);
    const std::vector<std::vector<uint8_t>> packets = PullPackets(a, s);
    ASSERT_FALSE(packets.empty());
    std::vector<uint8_t> cookie = a.Bytes(FourCC("kuki"));
    // The file keeps the 24-byte configuration alone; the cookie has the 'alac' atom's version and
    // flags in front of it.
    ASSERT_EQ(cookie.size(), 28u);
    cookie.erase(cookie.begin(), cookie.begin() + 4);
    ScopedTempDir dir;
    const std::string caf = dir.Join("alac.caf"), pcm = dir.Join("back.s16be");
    // The frame count is the source's size divided by 4, two channels of 2 bytes. It sets the
    // padding recorded in the file, and without the right padding the decoded length would not
    // equal the source's.
    ASSERT_TRUE(WriteBinaryFile(caf, VariableCaf(out, cookie, packets, source.size() / 4)));
    const ToolRun ff = RunCommand("ffmpeg -v error -y -i " + ShellQuoted(caf) + " -f s16be " + ShellQuoted(pcm));
    ASSERT_EQ(ff.status, 0);
    // Equality covers length as well as samples, so frames lost or added at either end fail the
    // test too.
    EXPECT_TRUE(ReadBinaryFile(pcm) == source);
}

}  // namespace

namespace {

using namespace stdaudio_test;

TEST(StdAudioChain, FlacOutputDecodedByFfmpegEqualsTheSource) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::vector<uint8_t> source = ReadData("source_s24le.raw");
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 24, kSI)), kErrNone);
    ASSERT_EQ(a.Set(FourCC("osbd"), Coded(44100, 2, FourCC("flac"))), kErrNone);
    EXPECT_EQ(a.Desc(FourCC("osbd")).mFormatFlags, 3u);  // a 24-bit source
    Source s = Interleaved(source, 2, 3, 700);
    const std::vector<std::vector<uint8_t>> packets = PullPackets(a, s);
    ASSERT_FALSE(packets.empty());
    // A FLAC stream: its marker, the metadata blocks the cookie carries after its version and flags,
    // then the frames.
    const std::vector<uint8_t> cookie = a.Bytes(FourCC("kuki"));
    // The 4 bytes of version and flags, a 4-byte metadata block header and the 34 bytes of
    // STREAMINFO. This also makes it valid to skip the first 4 bytes below.
    ASSERT_GE(cookie.size(), 4u + 4u + 34u);  // at least STREAMINFO
    std::vector<uint8_t> stream = {'f', 'L', 'a', 'C'};
    stream.insert(stream.end(), cookie.begin() + 4, cookie.end());
    // The packets are simply joined, with no size table as in the ALAC file, because FLAC frames
    // carry their own sync codes and headers.
    for (const auto& p : packets)
        stream.insert(stream.end(), p.begin(), p.end());
    ScopedTempDir dir;
    const std::string flac = dir.Join("out.flac"), pcm = dir.Join("back.s24le");
    ASSERT_TRUE(WriteBinaryFile(flac, stream));
    const ToolRun ff = RunCommand("ffmpeg -v error -y -i " + ShellQuoted(flac) + " -f s24le " + ShellQuoted(pcm));
    ASSERT_EQ(ff.status, 0);
    // The output is asked for as s24le, the source's own layout, so the two files can be compared
    // byte for byte.
    EXPECT_TRUE(ReadBinaryFile(pcm) == source);
}

}  // namespace
