// Sound descriptions: the stream descriptions, codec configuration and channel layout
// of every fixture read back and compared with what ffprobe reports; extensions added,
// replaced and removed; AudioSpecificConfig forms ffmpeg cannot write; hostile
// descriptions refused without a read outside the handle.
#include "host/sound/sound_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/channel_layout.h"
#include "host/sound/codec_config.h"
#include "host/sound/sound_facts.h"
#include "tests/support/sound_fixture.h"

namespace {

// Disposes its handle at the end of the scope, so a failed ASSERT, which returns from the test
// early, still frees it. The guard owns the handle outright: nobody else may dispose h, and a
// copied guard would dispose it a second time.
struct HandleGuard {
    Handle h;
    explicit HandleGuard(Handle handle) : h(handle) {}
    ~HandleGuard() { DisposeHandle(h); }
};

// Reads a property whose value is a stream description. Without a status pointer an error fails
// the test under the property's four-character name; with one, the error goes to the caller and
// nothing is reported, which is how the tests for refused descriptions use it. The value starts
// zeroed, so comparisons by memcmp begin from known bytes.
AudioStreamBasicDescription Property(Handle d, OSType id, VYStatus* status = nullptr) {
    AudioStreamBasicDescription f{};
    UInt32 used = 0;
    const VYStatus err =
        VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, id, sizeof f, &f, &used);
    if (status) {
        *status = err;
    } else {
        EXPECT_EQ(err, kErrNone) << FourCCString(id);
    }
    return f;
}

// Reads a property of variable size in two steps, its size and then exactly that many bytes. A
// property the description does not have must answer kErrNone with size 0: the callers take an
// empty vector to mean no cookie or no layout.
std::vector<uint8_t> Bytes(Handle d, OSType id) {
    UInt32 size = 0;
    EXPECT_EQ(VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass, id, &size, nullptr),
              kErrNone);
    std::vector<uint8_t> out(size);
    EXPECT_EQ(VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, id, size, out.data(), nullptr),
              kErrNone);
    return out;
}

// The labels of a layout, whichever way it is given (expanded by the format services).
std::vector<UInt32> Labels(const std::vector<uint8_t>& bytes) {
    // The bytes must hold at least the layout's fixed header, because the tag is read without a
    // look at the size. Callers check for an empty vector first or know that a layout is there.
    auto* layout = reinterpret_cast<const AudioChannelLayout*>(bytes.data());
    std::vector<uint8_t> expanded = bytes;
    // A layout that lists its channels is used as it stands. One given by tag or by bitmap is
    // exchanged for the equivalent list, so that layouts written in different forms can be
    // compared label by label.
    if (layout->mChannelLayoutTag != kSonorelChannelLayoutTag_UseChannelDescriptions) {
        const bool bitmap = layout->mChannelLayoutTag == kSonorelChannelLayoutTag_UseChannelBitmap;
        const UInt32 id =
            bitmap ? kSonorelFormatProperty_ChannelLayoutForBitmap : kSonorelFormatProperty_ChannelLayoutForTag;
        // The specifier is the 4-byte bitmap or tag itself, which is why both calls below pass a
        // size of 4. The first call gives the size of the expanded layout and the second fills it.
        const UInt32 specifier = bitmap ? layout->mChannelBitmap : layout->mChannelLayoutTag;
        UInt32 size = 0;
        EXPECT_EQ(AudioFormatGetPropertyInfo(id, 4, &specifier, &size), kErrNone);
        expanded.assign(size, 0);
        EXPECT_EQ(AudioFormatGetProperty(id, 4, &specifier, &size, expanded.data()), kErrNone);
    }
    // Points into the local vector, so the labels are copied out before the function returns.
    // Their order is the channel order and is part of what the tests compare.
    auto* full = reinterpret_cast<const AudioChannelLayout*>(expanded.data());
    std::vector<UInt32> labels;
    for (UInt32 i = 0; i < full->mNumberChannelDescriptions; ++i)
        labels.push_back(full->mChannelDescriptions[i].mChannelLabel);
    return labels;
}

// What the stream description of one codec must hold. The rate, the channels and the bits per
// sample are not here, because they differ between fixtures and come from the ffprobe report.
struct Expected {
    SonorelFormatID format;
    SonorelFormatFlags flags;  // compared for linear PCM and the lossless formats
    UInt32 framesPerPacket;
};

// What each ffprobe codec name stands for in a stream description.
const std::map<std::string, Expected>& CodecTable() {
    // Building blocks for the PCM rows: signed packed integers, packed floats and the big-endian
    // bit. S | BE is thus big-endian signed PCM, S alone the little-endian kind, and pcm_u8 has
    // the packed flag without the signed one.
    constexpr SonorelFormatFlags S = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked;
    constexpr SonorelFormatFlags F = kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsPacked;
    constexpr SonorelFormatFlags BE = kSonorelFormatFlagIsBigEndian;
    // A fixture with a codec that has no row here stops the test, so a new kind of fixture needs a
    // new row. Frames per packet are 1 for PCM, mu-law and A-law, and the packet length for the
    // other codecs, such as 64 for IMA and 1024 for AAC.
    static const std::map<std::string, Expected> table = {
        {"pcm_u8", {kSonorelFormatLinearPCM, kSonorelFormatFlagIsPacked, 1}},
        {"pcm_s8", {kSonorelFormatLinearPCM, S, 1}},
        {"pcm_s16be", {kSonorelFormatLinearPCM, S | BE, 1}},
        {"pcm_s16le", {kSonorelFormatLinearPCM, S, 1}},
        {"pcm_s24be", {kSonorelFormatLinearPCM, S | BE, 1}},
        {"pcm_s24le", {kSonorelFormatLinearPCM, S, 1}},
        {"pcm_s32be", {kSonorelFormatLinearPCM, S | BE, 1}},
        {"pcm_s32le", {kSonorelFormatLinearPCM, S, 1}},
        {"pcm_f32be", {kSonorelFormatLinearPCM, F | BE, 1}},
        {"pcm_f32le", {kSonorelFormatLinearPCM, F, 1}},
        {"pcm_f64be", {kSonorelFormatLinearPCM, F | BE, 1}},
        {"pcm_mulaw", {kSonorelFormatULaw, 0, 1}},
        {"pcm_alaw", {kSonorelFormatALaw, 0, 1}},
        {"adpcm_ima_qt", {kSonorelFormatIMA4, 0, 64}},
        {"aac", {kSonorelFormatMPEG4AAC, 0, 1024}},
        {"alac", {kSonorelFormatLossless, 0, 4096}},
        {"flac", {kSonorelFormatFLAC, 0, 4608}},
        {"ac3", {kSonorelFormatAC3, 0, 1536}},
    };
    return table;
}

// ffprobe's layout names and the labels 'chan' atoms (or a decoder's side channels) give them.
const std::map<std::string, std::vector<std::vector<UInt32>>>& LayoutTable() {
    // Each name maps to a list of accepted answers, and each answer is a full list of labels in
    // channel order. Mono may be labelled Mono or Center, and "5.1(side)" may end in 5, 6 or in
    // 10, 11; the same labels in another order do not match.
    static const std::map<std::string, std::vector<std::vector<UInt32>>> table = {
        {"mono", {{kSonorelChannelLabel_Mono}, {kSonorelChannelLabel_Center}}},
        {"stereo", {{1, 2}}},
        {"5.1", {{1, 2, 3, 4, 5, 6}}},
        {"5.1(side)", {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 10, 11}}},
    };
    return table;
}

// Goes through each fixture and compares four things read from its description: stream formats,
// cookie, channel layout and the result of a conversion. An ASSERT that fails ends the whole test,
// so later fixtures are not looked at; an EXPECT lets the loop go on.
TEST(SoundDescriptionFixtures, StreamDescriptionsAndLayoutsMatchTheProber) {
    const auto names = SoundFixtureNames();
    // Without a lower bound an empty or half-filled fixture list would let the loop pass with
    // little or nothing checked.
    ASSERT_GE(names.size(), 20u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const SoundFixture fx = LoadSoundFixture(name);
        HandleGuard d(fx.NewDescriptionHandle());
        const JsonValue& s = fx.report["stream"];
        const std::string codec = s["codec_name"].asString();
        // Checked before the lookup, because at() throws for an unknown key; this way the failure
        // shows the codec's name.
        ASSERT_TRUE(CodecTable().count(codec)) << codec;
        const Expected& want = CodecTable().at(codec);

        // The stored description tells what the packets hold, the decode description what comes
        // out of the decoder. ffprobe reports the decoder's side, so rate and channels are
        // compared with the second, while format, flags and packet length are compared with the
        // first. For AAC with band replication the two differ, as in 24000 Hz stored and 48000 Hz
        // played.
        const AudioStreamBasicDescription stored =
            Property(d.h, kVYSoundDescStoredStreamDescription);
        const AudioStreamBasicDescription play =
            Property(d.h, kVYSoundDescDecodeStreamDescription);
        EXPECT_EQ(stored.mFormatID, want.format) << FourCCString(stored.mFormatID);
        EXPECT_EQ(play.mSampleRate, s["sample_rate"].asDouble());
        EXPECT_EQ(play.mChannelsPerFrame, static_cast<UInt32>(s["channels"].asInt()));
        EXPECT_EQ(stored.mFramesPerPacket, want.framesPerPacket);
        if (want.format == kSonorelFormatLinearPCM) {
            EXPECT_EQ(stored.mFormatFlags, want.flags);
            EXPECT_EQ(stored.mBitsPerChannel, static_cast<UInt32>(s["bits_per_sample"].asInt()));
            // Packed samples leave no gaps: two channels of 16 bits give 2 * 16 / 8 = 4 bytes a
            // frame.
            EXPECT_EQ(stored.mBytesPerFrame, stored.mChannelsPerFrame * stored.mBitsPerChannel / 8);
        }
        // For the lossless codecs the flags name the bit depth of the source, so the expected
        // value comes from the report and not from the table's 0. A depth other than 16 is
        // expected to carry the 24-bit flag.
        if (want.format == kSonorelFormatLossless || want.format == kSonorelFormatFLAC) {
            const long long bits = s["bits_per_raw_sample"].asInt();
            EXPECT_EQ(stored.mFormatFlags,
                      bits == 16 ? kLosslessSourceBitDepth16 : kLosslessSourceBitDepth24);
        }

        // The stored configuration is there exactly for the formats that need one.
        const std::vector<uint8_t> cookie = Bytes(d.h, kVYSoundDescCodecMagicCookie);
        // PCM, mu-law, A-law and IMA packets can be decoded from the stream description alone, and
        // for them the cookie must read as empty and not as an error.
        const bool needsCookie = codec == "aac" || codec == "alac" || codec == "flac" || codec == "ac3";
        EXPECT_EQ(!cookie.empty(), needsCookie);

        // The layout: ffmpeg writes 'chan' into .mov files only; without one, AAC and AC-3 have the
        // layout of their configuration, in the order ffprobe's decoder names.
        const std::vector<uint8_t> layout = Bytes(d.h, kVYSoundDescChannelLayout);
        const bool known = name.ends_with(".mov") || codec == "aac" || codec == "ac3";
        // This has to stop the test and not merely report, since the block below reads the
        // layout's header from these bytes.
        ASSERT_EQ(!layout.empty(), known);
        if (known) {
            auto* l = reinterpret_cast<const AudioChannelLayout*>(layout.data());
            EXPECT_EQ(ValidateAudioChannelLayout(l, static_cast<UInt32>(layout.size())), kErrNone);
            // The layout must cover the channels that are played, the same count that was compared
            // with ffprobe above.
            EXPECT_EQ(GetAudioChannelCountFromLayout(l), play.mChannelsPerFrame);
            const std::string lname = s["channel_layout"].asString();
            ASSERT_TRUE(LayoutTable().count(lname)) << lname;
            const auto& options = LayoutTable().at(lname);
            const std::vector<UInt32> labels = Labels(layout);
            // One exact match among the accepted label lists is enough.
            EXPECT_NE(std::find(options.begin(), options.end(), labels), options.end());
        }

        // The conversion gives the stored stream description.
        AudioStreamBasicDescription converted{};
        // The size goes in as the room at hand and is passed by address. The source of the
        // conversion is the handle variable itself, hence &d.h with sizeof d.h and not the size of
        // the description.
        UInt32 size = sizeof converted;
        ASSERT_EQ(VYConvertSoundDescription(&d.h, &converted, kSoundDescriptionKind, kStreamDescriptionKind,
                                            sizeof d.h, &size),
                  kErrNone);
        // Compares the whole structure, including fields that the checks above do not name, so the
        // conversion and the property have to agree on each byte.
        EXPECT_EQ(std::memcmp(&converted, &stored, sizeof stored), 0);
    }
}

// Takes 'esds' out of the AAC fixture, puts it back elsewhere and then replaces 'chan'. After a
// step the sizes that enclose the change must agree: the handle's, the one in the description's
// first four bytes and, for an atom inside it, that of 'wave'.
TEST(SoundDescriptionExtensions, RemoveAddAndReplaceKeepEverySizeInStep) {
    const SoundFixture fx = LoadSoundFixture("aac_stereo.mov");
    HandleGuard d(fx.NewDescriptionHandle());
    const AudioStreamBasicDescription before = Property(d.h, kVYSoundDescStoredStreamDescription);

    Handle esds = nullptr;
    // The search goes into 'wave' too. The result is a new handle that the caller disposes, and it
    // holds the payload without the atom header: the atom takes 54 bytes, its size and type take
    // 8, so 46 remain.
    ASSERT_EQ(GetSoundDescriptionExtension(d.h, &esds, kSoundExtensionEsds), kErrNone);  // inside 'wave'
    HandleGuard esdsGuard(esds);
    EXPECT_EQ(GetHandleSize(esds), 54 - 8);
    Handle wave = nullptr;
    ASSERT_EQ(GetSoundDescriptionExtension(d.h, &wave, kSoundExtensionWave), kErrNone);
    HandleGuard waveGuard(wave);

    // Removing the atom must take 54 bytes off the handle, off the size stored at offset 0 and off
    // the 'wave' atom around it. If one of them kept its old value, a later walk over the
    // extensions would end in the wrong place.
    ASSERT_EQ(RemoveSoundDescriptionExtension(d.h, kSoundExtensionEsds), kErrNone);
    EXPECT_EQ(GetHandleSize(d.h), static_cast<Size>(fx.description.size() - 54));
    EXPECT_EQ(LoadBE32(*d.h), fx.description.size() - 54);
    // Fetched again, because the handle in wave holds what the atom was before the removal and
    // serves as the size to compare with.
    Handle smaller = nullptr;
    ASSERT_EQ(GetSoundDescriptionExtension(d.h, &smaller, kSoundExtensionWave), kErrNone);
    EXPECT_EQ(GetHandleSize(smaller), GetHandleSize(wave) - 54);
    DisposeHandle(smaller);
    VYStatus status;
    Property(d.h, kVYSoundDescStoredStreamDescription, &status);
    EXPECT_EQ(status, kErrParam);  // an 'mp4a' description needs its configuration
    Handle none = nullptr;
    EXPECT_EQ(GetSoundDescriptionExtension(d.h, &none, kSoundExtensionEsds), kErrAtomNotFound);

    // Added back at the top level, as MPEG-4 files keep it.
    ASSERT_EQ(AddSoundDescriptionExtension(d.h, esds, kSoundExtensionEsds), kErrNone);
    // The same 54 bytes are back, now outside 'wave', so the total equals the fixture's size again
    // although the atom has moved.
    EXPECT_EQ(LoadBE32(*d.h), fx.description.size());
    const AudioStreamBasicDescription after = Property(d.h, kVYSoundDescStoredStreamDescription);
    // Where 'esds' sits must make no difference to the stream description read from it.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    // A second add of the same type replaces the first.
    Handle replacement = NewHandleClear(4 + 12);
    HandleGuard rg(replacement);
    // The payload is 4 bytes of version and flags, then the 12-byte layout header of tag, bitmap
    // and count. The tag therefore goes at offset 4, and the cleared handle leaves the bitmap and
    // the count at 0.
    StoreBE32(*replacement + 4, kSonorelChannelLayoutTag_Mono);
    ASSERT_EQ(AddSoundDescriptionExtension(d.h, replacement, kSoundExtensionChannelLayout), kErrNone);
    // The new atom is 8 + 16 = 24 bytes, as large as the one it replaces. Had it been appended
    // beside the old one, the total would be 24 larger.
    EXPECT_EQ(LoadBE32(*d.h), fx.description.size() - 24 + 24);  // 'chan' of the same size
    const auto labels = Labels(Bytes(d.h, kVYSoundDescChannelLayout));
    EXPECT_EQ(labels, std::vector<UInt32>{kSonorelChannelLabel_Mono});
}

// Sets a layout that lists its channels, reads it back, then offers three values that must be
// refused. The last check shows that the refused calls left the stored layout as it was.
TEST(SoundDescriptionLayout, SetWritesOneChanAtomAndRefusesBadLayouts) {
    const SoundFixture fx = LoadSoundFixture("pcm_s16be.mov");
    HandleGuard d(fx.NewDescriptionHandle());
    // Room for the header and two descriptions. The tag stays 0, so the layout goes by its list of
    // channels and not by a tag or a bitmap.
    std::vector<uint8_t> bytes(SonorelChannelLayoutSize(2), 0);
    auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    layout->mNumberChannelDescriptions = 2;
    // Right before left is an unusual order, and the coordinate below is an optional field. Both
    // must come back unchanged, so an implementation that swapped this layout for the plain stereo
    // tag would be noticed.
    layout->mChannelDescriptions[0].mChannelLabel = kSonorelChannelLabel_Right;
    layout->mChannelDescriptions[1].mChannelLabel = kSonorelChannelLabel_Left;
    layout->mChannelDescriptions[1].mCoordinates[2] = 0.5f;
    ASSERT_EQ(VYSoundDescriptionSetProperty(d.h, kSoundDescriptionPropertyClass,
                                            kVYSoundDescChannelLayout,
                                            static_cast<UInt32>(bytes.size()), layout),
              kErrNone);
    // The old 24-byte 'chan' goes and the new one comes: 8 bytes of atom header, 4 of version and
    // flags, then the layout. A sum that is too large by 24 would mean that the old atom had
    // stayed.
    EXPECT_EQ(LoadBE32(*d.h), fx.description.size() - 24 + 4 + bytes.size() + 8);
    const std::vector<uint8_t> back = Bytes(d.h, kVYSoundDescChannelLayout);
    EXPECT_EQ(back, bytes);

    // A count the size does not hold, and a tag nobody knows, are refused.
    layout->mNumberChannelDescriptions = 3;
    // The count now claims three descriptions while the size passed still covers two.
    EXPECT_EQ(VYSoundDescriptionSetProperty(d.h, kSoundDescriptionPropertyClass,
                                            kVYSoundDescChannelLayout,
                                            static_cast<UInt32>(bytes.size()), layout),
              kErrParam);
    layout->mNumberChannelDescriptions = 0;
    // The count is 0 again, so the size fits and the tag alone is left to be refused.
    layout->mChannelLayoutTag = (250u << 16) | 2;
    EXPECT_EQ(VYSoundDescriptionSetProperty(d.h, kSoundDescriptionPropertyClass,
                                            kVYSoundDescChannelLayout,
                                            static_cast<UInt32>(bytes.size()), layout),
              kErrParam);
    // The stream description follows from the other fields and cannot be set. The value passed is
    // not a stream description at all, since the property itself decides the answer.
    EXPECT_EQ(VYSoundDescriptionSetProperty(d.h, kSoundDescriptionPropertyClass,
                                            kVYSoundDescStoredStreamDescription, 40, layout),
              kErrPropertyReadOnly);
    EXPECT_EQ(Bytes(d.h, kVYSoundDescChannelLayout), back);
}

// Writes bits most significant first, for AudioSpecificConfig forms.
struct BitWriter {
    // The finished bytes; unused low bits of the last one are zero.
    std::vector<uint8_t> bytes;
    // Bits written so far. The remainder by 8 is the position in the last byte, and 0 means that
    // the next bit opens a new byte.
    size_t bits = 0;
    // Appends the low n bits of value, n being at most 32, and returns the writer so that calls
    // can be chained. Put(2, 5).Put(3, 4).Put(2, 4).Put(0, 3) lines up 00010 0011 0010 000, which
    // is the two bytes 0x11 0x90.
    BitWriter& Put(UInt32 value, unsigned n) {
        // Testing before the decrement lets the unsigned index run from n - 1 down to 0 and stop
        // there without wrapping; n = 0 writes nothing.
        for (unsigned i = n; i-- > 0;) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
        return *this;
    }
};

// An 'esds' payload around an AudioSpecificConfig.
std::vector<uint8_t> Esds(const std::vector<uint8_t>& asc) {
    // Four bytes of version and flags, then three nested descriptors, each with a tag, a length
    // and a body. A length covers what follows it: with a 2-byte config the innermost is 2, the
    // middle one 13 + 2 + 2 = 17 and the outer one 3 + 2 + 17 = 22. Lengths take one byte here,
    // which holds up to 127, so the config may have at most 107 bytes.
    std::vector<uint8_t> e = {0,
                              0,
                              0,
                              0,
                              0x03,
                              static_cast<uint8_t>(3 + 2 + 13 + 2 + asc.size()),
                              0,
                              1,
                              0,
                              0x04,
                              static_cast<uint8_t>(13 + 2 + asc.size()),
                              0x40,
                              0x15,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0x05,
                              static_cast<uint8_t>(asc.size())};
    e.insert(e.end(), asc.begin(), asc.end());
    return e;
}

// Builds a version-0 'mp4a' description around an 'esds' payload; the caller owns the handle. It
// states two channels at 44100 Hz whatever the config says, so a test whose config differs shows
// that the config decides.
Handle Mp4aDescription(const std::vector<uint8_t>& esds) {
    Handle d = NewHandleClear(kSoundDescriptionV0Size);
    StoreBE32(*d, kSoundDescriptionV0Size);
    StoreBE32(*d + 4, kSoundFormatMPEG4Audio);
    StoreBE16(*d + 24, 2);
    StoreBE16(*d + 26, 16);
    // The rate is a 16.16 fixed-point number. The unsigned literal matters, because 44100 shifted
    // by 16 does not fit a signed 32-bit integer.
    StoreBE32(*d + 32, 44100u << 16);
    Handle ext = NewHandle(static_cast<Size>(esds.size()));
    std::memcpy(*ext, esds.data(), esds.size());
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns a handle. Adding the extension also brings the size at offset 0 up to date,
    // which was stored for the fixed part alone.
    EXPECT_EQ(AddSoundDescriptionExtension(d, ext, kSoundExtensionEsds), kErrNone);
    DisposeHandle(ext);
    return d;
}

// Feeds hand-made AudioSpecificConfigs through Esds and Mp4aDescription and checks both stream
// descriptions and the profile name. What is stored and what is played are listed apart, because
// the two AAC extensions make them differ.
TEST(SoundDescriptionAAC, SpectralBandReplicationAndParametricStereo) {
    struct Case {
        const char* name;
        std::vector<uint8_t> asc;
        SonorelFormatID format;
        // Spectral band replication doubles the rate on decoding, and parametric stereo makes two
        // channels out of one stored channel. Frames per packet double with the rate, from 1024 to
        // 2048.
        double storedRate, playRate;
        UInt32 storedChannels, playChannels, playFrames;
        const char* profile;  // as ffprobe names it
    };
    // A config starts with a 5-bit object type, a 4-bit rate index and a 4-bit channel setting.
    // Type 5 or 29 up front announces SBR or PS openly and is followed by the output rate's index
    // and the core type 2. The backward-compatible form starts as plain LC and appends the
    // extension behind the 11-bit markers 0x2B7 and 0x548, so a reader that stops early would
    // report 22050 Hz mono. Rate index 15 means that the rate itself follows in 24 bits.
    const std::vector<Case> cases = {
        {"LC as ffmpeg writes it", BitWriter().Put(2, 5).Put(3, 4).Put(2, 4).Put(0, 3).bytes,
         kSonorelFormatMPEG4AAC, 48000, 48000, 2, 2, 1024, "LC"},
        {"explicit SBR", BitWriter().Put(5, 5).Put(6, 4).Put(2, 4).Put(3, 4).Put(2, 5).Put(0, 3).bytes,
         kSonorelFormatMPEG4AAC_HE, 24000, 48000, 2, 2, 2048, "HE-AAC"},
        {"explicit PS", BitWriter().Put(29, 5).Put(6, 4).Put(1, 4).Put(3, 4).Put(2, 5).Put(0, 3).bytes,
         kSonorelFormatMPEG4AAC_HE_V2, 24000, 48000, 1, 2, 2048, "HE-AACv2"},
        {"backward-compatible SBR and PS",
         BitWriter()
             .Put(2, 5)
             .Put(7, 4)
             .Put(1, 4)
             .Put(0, 3)
             .Put(0x2B7, 11)
             .Put(5, 5)
             .Put(1, 1)
             .Put(4, 4)
             .Put(0x548, 11)
             .Put(1, 1)
             .bytes,
         kSonorelFormatMPEG4AAC_HE_V2, 22050, 44100, 1, 2, 2048, "HE-AACv2"},
        {"escaped rate, channels from the config",
         BitWriter().Put(2, 5).Put(15, 4).Put(44056, 24).Put(6, 4).Put(0, 3).bytes, kSonorelFormatMPEG4AAC,
         44056, 44056, 6, 6, 1024, "LC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandleGuard d(Mp4aDescription(Esds(c.asc)));
        const AudioStreamBasicDescription stored =
            Property(d.h, kVYSoundDescStoredStreamDescription);
        const AudioStreamBasicDescription play =
            Property(d.h, kVYSoundDescDecodeStreamDescription);
        EXPECT_EQ(stored.mFormatID, c.format);
        // Both descriptions name the extended format, although the stored rate and channels are
        // those of the core stream.
        EXPECT_EQ(play.mFormatID, c.format);
        EXPECT_EQ(stored.mSampleRate, c.storedRate);
        EXPECT_EQ(play.mSampleRate, c.playRate);
        EXPECT_EQ(stored.mChannelsPerFrame, c.storedChannels);
        EXPECT_EQ(play.mChannelsPerFrame, c.playChannels);
        EXPECT_EQ(play.mFramesPerPacket, c.playFrames);
        SoundFacts facts;
        ASSERT_EQ(VYSoundDescriptionFacts(d.h, nullptr, 0, &facts), kErrNone);
        EXPECT_EQ(facts.profile, c.profile);
    }
}

// A version-2 description of two 16-bit channels at 96 kHz with one 'chan' atom.
std::vector<uint8_t> Version2() {
    // The fixed part takes 72 bytes and the 'chan' atom 24: 8 of header, 4 of version and flags,
    // 12 of layout header. The damage cases write to these offsets by number, so a change in this
    // arrangement has to be carried over to them.
    std::vector<uint8_t> d(kSoundDescriptionV2Size + 24, 0);
    StoreBE32(d.data(), static_cast<UInt32>(d.size()));
    StoreBE32(d.data() + 4, kSoundFormatLPCM);
    StoreBE16(d.data() + 16, 2);
    // In version 2 the older fields hold set values and not the sound's own: 3 here, while the
    // real channel count of 2 is at offset 48. The rate is likewise at 40 and the bits per channel
    // at 56.
    StoreBE16(d.data() + 24, 3);
    StoreBE16(d.data() + 26, 16);
    StoreBE16(d.data() + 28, 0xFFFE);
    StoreBE32(d.data() + 32, 0x10000);
    StoreBE32(d.data() + 36, kSoundDescriptionV2Size);
    double rate = 96000;
    uint64_t bits;
    // Copies the bits of the double into an integer, which can then be stored big-endian whatever
    // the host's byte order is.
    std::memcpy(&bits, &rate, 8);
    StoreBE64(d.data() + 40, bits);
    StoreBE32(d.data() + 48, 2);
    StoreBE32(d.data() + 52, 0x7F000000);
    StoreBE32(d.data() + 56, 16);
    StoreBE32(d.data() + 60, kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked);
    // Bytes per packet, 2 channels * 16 bits / 8 = 4, followed by one frame per packet. The three
    // have to agree, and one of the damage cases breaks just this.
    StoreBE32(d.data() + 64, 4);
    StoreBE32(d.data() + 68, 1);
    // The extension begins where the fixed part ends. Size and type are followed by version and
    // flags at 80, the tag at 84, the bitmap at 88 and the count at 92.
    StoreBE32(d.data() + 72, 24);
    StoreBE32(d.data() + 76, kSoundExtensionChannelLayout);
    StoreBE32(d.data() + 84, kSonorelChannelLayoutTag_Stereo);
    return d;
}

// Overwrites the version-2 rate, the 8 bytes at offset 40, so d must be at least 48 bytes long. It
// takes values that are not usable rates, NaN among them.
void SetRate(std::vector<uint8_t>& d, double rate) {
    uint64_t bits;
    std::memcpy(&bits, &rate, 8);
    StoreBE64(d.data() + 40, bits);
}

// Each case starts from a fresh Version2 description, damages it and asks for one property. Broken
// structure must give kErrBadPublicMovieAtom and impossible sound values kErrParam. The undamaged
// case and the one at exactly 10 MHz must succeed, which shows that the refusals come from the
// damage.
TEST(SoundDescriptionHostile, SizesAndCountsAreCheckedBeforeAnyRead) {
    struct Case {
        const char* name;
        // Changes the bytes in place and may also shorten the vector.
        std::function<void(std::vector<uint8_t>&)> damage;
        OSType property;
        VYStatus expected;
    };
    // Damage to the fixed part is read through the stream description, damage to the extension
    // through the channel layout, whose reader has to walk to the atom.
    const OSType asbd = kVYSoundDescStoredStreamDescription,
                 clay = kVYSoundDescChannelLayout;
    // Several cases miss a limit by the smallest step. The description has 96 bytes, so a stored
    // size of 97 is one too many, and an extension of 25 bytes at offset 72 would end at 97. Rates
    // of 10000000 and 10000001 lie on the two sides of the upper limit.
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, clay, kErrNone},
        {"size beyond the handle", [](auto& d) { StoreBE32(d.data(), static_cast<UInt32>(d.size() + 1)); },
         asbd, kErrBadPublicMovieAtom},
        {"size below the fixed part", [](auto& d) { StoreBE32(d.data(), 35); }, asbd, kErrBadPublicMovieAtom},
        {"handle shorter than a description", [](auto& d) { d.resize(20); }, asbd, kErrBadPublicMovieAtom},
        {"negative version", [](auto& d) { StoreBE16(d.data() + 16, 0xFFFF); }, asbd, kErrBadPublicMovieAtom},
        {"version-2 fixed part beyond the size", [](auto& d) { StoreBE32(d.data() + 36, 200); }, asbd,
         kErrBadPublicMovieAtom},
        {"version-2 fixed part too short", [](auto& d) { StoreBE32(d.data() + 36, 40); }, asbd,
         kErrBadPublicMovieAtom},
        {"extension shorter than its header", [](auto& d) { StoreBE32(d.data() + 72, 4); }, clay,
         kErrBadPublicMovieAtom},
        {"extension beyond the description", [](auto& d) { StoreBE32(d.data() + 72, 25); }, clay,
         kErrBadPublicMovieAtom},
        {"'chan' count beyond its atom",
         [](auto& d) {
             // With tag 0 the layout goes by its list of channels, which makes the count at offset
             // 92 matter.
             StoreBE32(d.data() + 84, 0);
             // Multiplied by the size of a description, this count exceeds 32 bits, so a check
             // done in 32-bit arithmetic would see a small product in place of the real one.
             StoreBE32(d.data() + 92, 0x40000001);
         },
         clay, kErrBadPublicMovieAtom},
        {"'chan' too short for its header",
         [](auto& d) {
             // Description size, atom size and handle are all cut to match, 72 + 12 = 84. The
             // outer checks therefore pass, and what is left to refuse is a 'chan' whose payload
             // is 4 bytes, too few for a layout header.
             StoreBE32(d.data(), 72 + 12);
             StoreBE32(d.data() + 72, 12);
             d.resize(84);
         },
         clay, kErrBadPublicMovieAtom},
        {"no channels", [](auto& d) { StoreBE32(d.data() + 48, 0); }, asbd, kErrParam},
        {"65 channels",
         [](auto& d) {
             StoreBE32(d.data() + 48, 65);
             // 65 channels * 16 bits / 8 = 130 bytes, so the packet size agrees with the channels
             // and the channel count is the one thing wrong.
             StoreBE32(d.data() + 64, 130);
         },
         asbd, kErrParam},
        {"packet size out of step with the channels", [](auto& d) { StoreBE32(d.data() + 64, 0x40000000); },
         asbd, kErrParam},
        {"rate 0", [](auto& d) { SetRate(d, 0); }, asbd, kErrParam},
        {"rate above 10 MHz", [](auto& d) { SetRate(d, 10000001); }, asbd, kErrParam},
        {"rate not a number", [](auto& d) { SetRate(d, std::numeric_limits<double>::quiet_NaN()); }, asbd,
         kErrParam},
        {"rate of 10 MHz", [](auto& d) { SetRate(d, 10000000); }, asbd, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Version2();
        c.damage(bytes);
        // The handle holds exactly the damaged bytes, so a read beyond them is caught.
        HandleGuard d(NewHandle(static_cast<Size>(bytes.size())));
        std::memcpy(*d.h, bytes.data(), bytes.size());
        // Large enough for either property, so that a refusal cannot be put down to a buffer that
        // is too small.
        std::vector<uint8_t> value(4096);
        EXPECT_EQ(VYSoundDescriptionGetProperty(d.h, kSoundDescriptionPropertyClass, c.property,
                                                static_cast<UInt32>(value.size()), value.data(), nullptr),
                  c.expected);
    }
    // A null handle is refused as a bad parameter, also when the caller asks for neither size nor
    // flags.
    EXPECT_EQ(
        VYSoundDescriptionGetPropertyInfo(nullptr, kSoundDescriptionPropertyClass,
                                          kVYSoundDescStoredStreamDescription, nullptr, nullptr),
        kErrParam);
}

// Overwrites a few bytes inside the 'esds' of a real AAC description, leaving the outer sizes
// right, so the damage has to be noticed by the code that reads the nested descriptors.
TEST(SoundDescriptionHostile, DamagedCodecConfigurations) {
    const SoundFixture fx = LoadSoundFixture("aac_stereo.mov");
    // Offsets inside the fixture's description: 'wave' at 52, its 'esds' at 52 + 8 + 24.
    const size_t wave = 52, esds = wave + 8 + 12 + 12;
    // The offsets below hold for this fixture alone. If it were ever made differently, the test
    // would stop here and not go on to damage unrelated bytes.
    ASSERT_EQ(LoadBE32(&fx.description[esds + 4]), kSoundExtensionEsds);
    struct Case {
        const char* name;
        // Offset from the start of the description; the bytes replace what is there and the total
        // size does not change.
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // The sums walk down the nesting from 'esds': 8 bytes of atom header, 4 of version and flags,
    // then per descriptor a tag and a length of four bytes, 5 in all, followed by 3 or 13 bytes of
    // fixed fields. A length byte with the top bit set says that another follows, so four times
    // 0x80 never comes to an end within four bytes. In the last case 0x16 0x90 reads 00010 1101
    // 0010, object type 2 with rate index 13, which is reserved.
    const std::vector<Case> cases = {
        {"inner atom beyond 'wave'", esds, {0, 0, 0, 200}},
        {"ES descriptor longer than 'esds'", esds + 8 + 4 + 1, {0x80, 0x80, 0x80, 0x7F}},
        {"length of five bytes", esds + 8 + 4 + 1, {0x80, 0x80, 0x80, 0x80}},
        {"config descriptor longer than its parent", esds + 8 + 4 + 5 + 3 + 1, {0x80, 0x80, 0x80, 0x70}},
        {"specific info longer than its parent", esds + 8 + 4 + 5 + 3 + 5 + 13 + 1, {0x80, 0x80, 0x80, 0x40}},
        {"reserved rate index", esds + 8 + 4 + 5 + 3 + 5 + 13 + 5, {0x16, 0x90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = fx.description;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(c.offset));
        HandleGuard d(NewHandle(static_cast<Size>(bytes.size())));
        std::memcpy(*d.h, bytes.data(), bytes.size());
        VYStatus status;
        Property(d.h, kVYSoundDescStoredStreamDescription, &status);
        // The kind of error is left open, as the cases break different layers; what counts is that
        // no stream description is accepted.
        EXPECT_NE(status, kErrNone);
    }
}

// A description's words ('audi') and bit rate ('sdes'/'brat'), as the stream ffprobe reports
// reads: its rate, channels and bits per sample; AAC's rate and bit rate once the description
// carries the 'reco' and 'brat' extensions.
std::string Text(Handle d, OSType propertyClass, OSType id, VYStatus* status = nullptr) {
    // The property's value is a string reference that the caller must release, so the size passed
    // is that of the reference and not of the text.
    BKStringRef s = nullptr;
    const VYStatus err = VYSoundDescriptionGetProperty(d, propertyClass, id, sizeof s, &s, nullptr);
    if (status) *status = err;
    // Leaves before the string is touched. A caller that passed no status sees a failure as an
    // empty text, which then differs from the words it expects.
    if (err) return "";
    // Starts as an empty string, so the result is terminated even if the conversion writes
    // nothing. Texts have to fit 256 bytes of UTF-8, including the end mark.
    char buffer[256] = "";
    BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingUTF8);
    BKRelease(s);
    return buffer;
}

// Checks the words for format, layout, rate, sample size and bit rate one at a time, then the
// summary joined from them. The second part adds extensions to the AAC fixture and looks at how
// its bit rate and summary change.
TEST(SoundDescriptionText, WordsAndBitRateOfEachKind) {
    struct Case {
        const char* fixture;
        const char* format;
        const char* layout;
        const char* rate;
        const char* sampleSize;  // null: not readable
        const char* bitRate;     // null: not readable
    };
    static constexpr Case kCases[] = {
        {"pcm_s16be.mov", "Linear PCM", "Stereo", "8 kHz", "16-bit Integer", "256 kbit/s"},
        {"pcm_f32le.mov", "Linear PCM", "Stereo", "8 kHz", "32-bit Float", "512 kbit/s"},
        {"ulaw.mov", "\xC2\xB5-Law 2:1", "Mono", "8 kHz", nullptr, "64 kbit/s"},
        {"ima4_mono.mov", "IMA 4:1", "Mono", "22.05 kHz", nullptr, "93.713 kbit/s"},
        {"aac_stereo.mov", "AAC", "Stereo", "48 kHz", nullptr, nullptr},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.fixture);
        const SoundFixture fx = LoadSoundFixture(k.fixture);
        HandleGuard d(fx.NewDescriptionHandle());
        const JsonValue& st = fx.report["stream"];
        // Starts at 1, so that the 0 expected for AAC must have been written by the call.
        UInt32 bitRate = 1;
        ASSERT_EQ(VYSoundDescriptionGetProperty(d.h, kSoundDescriptionPropertyClass, kVYSoundDescDataRate,
                                                sizeof bitRate, &bitRate, nullptr),
                  kErrNone);
        // Packets of one size: the prober's bits per sample at its rate and channels (IMA's 34-byte
        // packets of 64 frames, 4.25 bits a sample); packets that vary: none.
        const double bits = st["codec_name"].asString() == "adpcm_ima_qt" ? 34.0 * 8 / 64
                                                                          : static_cast<double>(st["bits_per_sample"].asInt());
        // For 16-bit stereo at 8000 Hz this is 16 * 8000 * 2 = 256000. IMA mono at 22050 Hz gives
        // 4.25 * 22050 = 93712.5, which rounds to 93713 and explains the text "93.713 kbit/s". AAC
        // has 0 bits per sample in the report and so gives 0.
        EXPECT_EQ(bitRate, static_cast<UInt32>(std::lround(bits * st["sample_rate"].asDouble() * st["channels"].asInt())));
        EXPECT_EQ(Text(d.h, kSoundDescriptionAudioPropertyClass, kSoundDescriptionText_Format), k.format);
        EXPECT_EQ(Text(d.h, kSoundDescriptionAudioPropertyClass, kSoundDescriptionText_ChannelLayout), k.layout);
        EXPECT_EQ(Text(d.h, kSoundDescriptionAudioPropertyClass, kSoundDescriptionText_SampleRate), k.rate);
        std::string summary = std::string(k.format) + ", " + k.layout + ", " + k.rate;
        // Sample size and bit rate do not exist for each kind of sound. A null in the table means
        // that the property is known but cannot be read: asking about it succeeds with flags 0,
        // and getting it gives kErrPropertyNotGettable.
        for (auto [id, want] : {std::pair{kSoundDescriptionText_SampleSize, k.sampleSize},
                                std::pair{kSoundDescriptionText_BitRate, k.bitRate}}) {
            VYStatus status = 0;
            const std::string got = Text(d.h, kSoundDescriptionAudioPropertyClass, id, &status);
            // Starts with bits set, so a 0 read afterwards was written by the call.
            UInt32 flags = 0xFF;
            ASSERT_EQ(VYSoundDescriptionGetPropertyInfo(d.h, kSoundDescriptionAudioPropertyClass, id, nullptr, &flags),
                      kErrNone);
            EXPECT_EQ(flags, want ? kSoundDescriptionPropertyReadable : 0u);
            EXPECT_EQ(status, want ? kErrNone : kErrPropertyNotGettable);
            if (want) {
                EXPECT_EQ(got, want);
            }
        }
        // The summary ends with the sample size if there is one, else with the bit rate. PCM thus
        // ends in "16-bit Integer" and mu-law in "64 kbit/s".
        summary += std::string(", ") + (k.sampleSize ? k.sampleSize : k.bitRate ? k.bitRate : "");
        // With neither of the two, as for plain AAC, the separator just added is taken off again
        // and the text ends with the rate, "AAC, Stereo, 48 kHz".
        if (!k.sampleSize && !k.bitRate) summary.resize(summary.size() - 2);
        EXPECT_EQ(Text(d.h, kSoundDescriptionAudioPropertyClass, kSoundDescriptionText_Summary), summary);
        // The same summary is offered by the general property class and must not differ from the
        // one in the audio class.
        EXPECT_EQ(Text(d.h, kSoundDescriptionPropertyClass, kVYSoundDescSummaryText), summary);
        // An identifier that is not known at all gets a different error from one that is known but
        // not readable for this sound.
        const OSType nothing = FourCC("nada");
        EXPECT_EQ(VYSoundDescriptionGetPropertyInfo(d.h, kSoundDescriptionAudioPropertyClass, nothing, nullptr, nullptr),
                  kErrPropertyNotSupported);
        BKStringRef s = nullptr;
        EXPECT_EQ(VYSoundDescriptionSetProperty(d.h, kSoundDescriptionAudioPropertyClass, kSoundDescriptionText_Format,
                                                sizeof s, &s),
                  kErrPropertyReadOnly);
        // Two bytes cannot hold a string reference, and the call must say so instead of writing
        // part of one.
        EXPECT_EQ(VYSoundDescriptionGetProperty(d.h, kSoundDescriptionAudioPropertyClass, kSoundDescriptionText_Format, 2,
                                                &s, nullptr),
                  kErrPropertySizeMismatch);
    }

    // AAC whose encoder picks the rate, at 128 kbit/s: the extensions a settings string carries.
    const SoundFixture fx = LoadSoundFixture("aac_stereo.mov");
    HandleGuard d(fx.NewDescriptionHandle());
    // The bit rate is a big-endian 32-bit number: 0x0001F400 is 128000. The recommended-rate
    // extension is a single byte that is set to 1.
    const uint8_t rate[4] = {0, 0x01, 0xF4, 0x00}, recommended[1] = {1};
    for (auto [type, bytes, size] : {std::tuple{kSoundExtensionBitRate, rate, 4}, std::tuple{kSoundExtensionRecommendedRate,
                                                                                           recommended, 1}}) {
        HandleGuard ext(NewHandle(size));
        std::memcpy(*ext.h, bytes, static_cast<size_t>(size));
        ASSERT_EQ(AddSoundDescriptionExtension(d.h, ext.h, type), kErrNone);
    }
    UInt32 bitRate = 0;
    ASSERT_EQ(VYSoundDescriptionGetProperty(d.h, kSoundDescriptionPropertyClass, kVYSoundDescDataRate,
                                            sizeof bitRate, &bitRate, nullptr),
              kErrNone);
    EXPECT_EQ(bitRate, 128000u);
    // The recommended rate takes the place of "48 kHz", and the bit rate, which plain AAC does not
    // have, now ends the text.
    EXPECT_EQ(Text(d.h, kSoundDescriptionPropertyClass, kVYSoundDescSummaryText),
              "AAC, Stereo, Recommended Sample Rate, 128 kbit/s");
    // A 'brat' extension of another size says nothing: the rate of packets that vary, none.
    HandleGuard odd(NewHandle(3));
    // Three bytes, where a bit rate takes four. Adding them replaces the 'brat' from above, so the
    // 128000 is gone from the description as well.
    std::memset(*odd.h, 0xFF, 3);
    ASSERT_EQ(AddSoundDescriptionExtension(d.h, odd.h, kSoundExtensionBitRate), kErrNone);
    ASSERT_EQ(VYSoundDescriptionGetProperty(d.h, kSoundDescriptionPropertyClass, kVYSoundDescDataRate,
                                            sizeof bitRate, &bitRate, nullptr),
              kErrNone);
    // The variable still held 128000 before the call, so the 0 shows that the odd extension was
    // passed over and not read in part.
    EXPECT_EQ(bitRate, 0u);
}

}  // namespace

namespace {

// Reads the stored stream description through SoundDescriptionStreamFormats and not through the
// property calls; the null leaves out the second format that the function can give.
AudioStreamBasicDescription Stored(Handle d) {
    AudioStreamBasicDescription f{};
    EXPECT_EQ(SoundDescriptionStreamFormats(d, &f, nullptr), kErrNone);
    return f;
}

// The version is a signed 16-bit number at offset 16, the field that the negative-version case
// above sets to 0xFFFF.
SInt16 VersionOf(Handle d) { return LoadBES16(*d + 16); }

// Every fixture's description converted to each version and made afresh from its stream
// description, cookie and layout: the same stream, cookie and layout read back.
TEST(SoundDescriptionVersions, ConversionsAndCreationKeepTheStreamCookieAndLayout) {
    for (const std::string& name : SoundFixtureNames()) {
        SCOPED_TRACE(name);
        const SoundFixture fx = LoadSoundFixture(name);
        HandleGuard d(fx.NewDescriptionHandle());
        const AudioStreamBasicDescription stored = Stored(d.h);
        const std::vector<uint8_t> cookie = Bytes(d.h, kVYSoundDescCodecMagicCookie);
        const std::vector<uint8_t> layout = Bytes(d.h, kVYSoundDescChannelLayout);
        // Versions 0 and 1 keep the rate as 16.16 fixed point, whose whole part ends at 65535, and
        // are used for one or two channels. Sound beyond either limit needs version 2.
        const bool classic = stored.mChannelsPerFrame <= 2 && stored.mSampleRate < 65536.0;
        for (OSType kind : {kSoundDescriptionKindVersion1, kSoundDescriptionKindVersion2, kSoundDescriptionKindLowest}) {
            SCOPED_TRACE(FourCCString(kind));
            Handle made = nullptr;
            UInt32 size = sizeof made;
            const VYStatus err =
                VYConvertSoundDescription(&d.h, &made, kSoundDescriptionKind, kind, sizeof d.h, &size);
            // Asking for version 1 by name must fail for such sound and not quietly give version
            // 2. There is no handle to check then, so the loop moves on.
            if (kind == kSoundDescriptionKindVersion1 && !classic) {
                EXPECT_EQ(err, kErrFormatUnsupported);
                continue;
            }
            ASSERT_EQ(err, kErrNone);
            HandleGuard m(made);
            if (kind == kSoundDescriptionKindVersion1) {
                EXPECT_EQ(VersionOf(made), 1);
            }
            if (kind == kSoundDescriptionKindVersion2) {
                EXPECT_EQ(VersionOf(made), 2);
            }
            // Reached for the version-2 and the lowest kind. For sound that does not fit the older
            // versions, the lowest possible one is 2 as well.
            if (!classic) {
                EXPECT_EQ(VersionOf(made), 2);
            }
            EXPECT_EQ(LoadBE16(*made + 14), LoadBE16(*d.h + 14));  // data reference index
            const AudioStreamBasicDescription again = Stored(made);
            // Byte for byte the same, so a change of version may not lose a flag or round the
            // rate.
            EXPECT_EQ(std::memcmp(&again, &stored, sizeof stored), 0);
            EXPECT_EQ(Bytes(made, kVYSoundDescCodecMagicCookie), cookie);
            EXPECT_EQ(Bytes(made, kVYSoundDescChannelLayout), layout);
        }
        Handle made = nullptr;
        // Builds a description from the parts alone, without the original to copy from. A fixture
        // without a layout passes null with size 0, and one without a cookie passes size 0.
        ASSERT_EQ(VYSoundDescriptionCreate(&stored, layout.empty() ? nullptr : reinterpret_cast<const AudioChannelLayout*>(layout.data()),
                                           UInt32(layout.size()), cookie.data(), UInt32(cookie.size()),
                                           kSoundDescriptionKindMovieLowest, &made),
                  kErrNone);
        HandleGuard m(made);
        const AudioStreamBasicDescription again = Stored(made);
        EXPECT_EQ(std::memcmp(&again, &stored, sizeof stored), 0);
        EXPECT_EQ(Bytes(made, kVYSoundDescCodecMagicCookie), cookie);
        EXPECT_EQ(Bytes(made, kVYSoundDescChannelLayout), layout);
        Handle cookieHandle = nullptr;
        UInt32 size = sizeof cookieHandle;
        ASSERT_EQ(VYConvertSoundDescription(&d.h, &cookieHandle, kSoundDescriptionKind, kMagicCookieKind, sizeof d.h,
                                            &size),
                  kErrNone);
        HandleGuard c(cookieHandle);
        // The cookie as a handle must equal the cookie as a property. For formats without one, the
        // conversion still succeeds and gives a handle of size 0.
        EXPECT_EQ(std::vector<uint8_t>(*cookieHandle, *cookieHandle + GetHandleSize(cookieHandle)), cookie);
    }
}

// The lowest version of each kind of stream, and the codes versions 0 and 1 name it by.
TEST(SoundDescriptionVersions, LowestVersionAndClassicCodes) {
    // Makes a packed PCM description; the caller adds the signed, float or big-endian flag.
    // Without flags it is unsigned and little-endian.
    auto pcm = [](double rate, UInt32 channels, UInt32 bits, UInt32 flags) {
        AudioStreamBasicDescription d{};
        d.mSampleRate = rate;
        d.mFormatID = kSonorelFormatLinearPCM;
        d.mFormatFlags = flags | kSonorelFormatFlagIsPacked;
        d.mBitsPerChannel = bits;
        d.mChannelsPerFrame = channels;
        // Packed PCM has one frame per packet, so both sizes are the same: two channels of 24 bits
        // give 2 * 24 / 8 = 6.
        d.mBytesPerFrame = d.mBytesPerPacket = channels * bits / 8;
        d.mFramesPerPacket = 1;
        return d;
    };
    AudioStreamBasicDescription ima{};
    ima.mSampleRate = 8000;
    ima.mFormatID = kSonorelFormatIMA4;
    ima.mChannelsPerFrame = 2;
    // IMA packs 64 frames of one channel into 34 bytes, so two channels take 68.
    ima.mBytesPerPacket = 68;
    ima.mFramesPerPacket = 64;
    constexpr UInt32 kSigned = kSonorelFormatFlagIsSignedInteger, kBig = kSonorelFormatFlagIsBigEndian;
    // Integers of 8 and 16 bits fit version 0. 24-bit samples, floats and IMA need version 1,
    // while six channels, 96 kHz and 12-bit samples need version 2, where PCM goes under a single
    // code and the flags tell the rest.
    struct Case {
        const char* name;
        AudioStreamBasicDescription format;
        SInt16 version;
        OSType code;
        // Whether an 'enda' extension must be present. The 24-bit code does not tell the byte
        // order, so little-endian samples need the extension; 16-bit samples have a code for each
        // order and do without.
        bool enda;
    } const cases[] = {
        {"8-bit unsigned", pcm(22050, 1, 8, 0), 0, kSoundFormatRaw, false},
        {"16-bit big-endian", pcm(44100, 2, 16, kSigned | kBig), 0, kSoundFormatTwos, false},
        {"16-bit little-endian", pcm(44100, 2, 16, kSigned), 0, kSoundFormatSowt, false},
        {"24-bit little-endian", pcm(48000, 2, 24, kSigned), 1, kSoundFormatInt24, true},
        {"32-bit float big-endian", pcm(48000, 1, 32, kSonorelFormatFlagIsFloat | kBig), 1, kSoundFormatFloat32, false},
        {"IMA 4:1", ima, 1, kSonorelFormatIMA4, false},
        {"six channels", pcm(48000, 6, 16, kSigned | kBig), 2, kSoundFormatLPCM, false},
        {"96 kHz", pcm(96000, 2, 16, kSigned | kBig), 2, kSoundFormatLPCM, false},
        {"12-bit", pcm(8000, 1, 12, kSigned | kBig), 2, kSoundFormatLPCM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle d = nullptr;
        ASSERT_EQ(VYSoundDescriptionCreate(&c.format, nullptr, 0, nullptr, 0, kSoundDescriptionKindLowest, &d),
                  kErrNone);
        HandleGuard g(d);
        EXPECT_EQ(VersionOf(d), c.version);
        EXPECT_EQ(LoadBE32(*d + 4), c.code);
        Handle enda = nullptr;
        // Compares presence in both directions: an extension that is there without need fails the
        // test just as one that is lacking does.
        EXPECT_EQ(GetSoundDescriptionExtension(d, &enda, kSoundExtensionEndian) == kErrNone, c.enda);
        DisposeHandle(enda);
        // The 12-bit case is checked for its version and code alone; the others must read back
        // exactly as they went in.
        if (c.code != kSoundFormatLPCM || c.format.mBitsPerChannel != 12) {
            const AudioStreamBasicDescription again = Stored(d);
            EXPECT_EQ(std::memcmp(&again, &c.format, sizeof again), 0);
        }
    }
    // Creation applies the same rule as reading: a rate of 0 is refused.
    AudioStreamBasicDescription bad = pcm(0, 2, 16, kSigned);
    Handle d = nullptr;
    EXPECT_EQ(VYSoundDescriptionCreate(&bad, nullptr, 0, nullptr, 0, kSoundDescriptionKindLowest, &d), kErrParam);
    const AudioStreamBasicDescription six = pcm(48000, 6, 16, kSigned);
    // A version asked for by name is not raised to one that would fit.
    EXPECT_EQ(VYSoundDescriptionCreate(&six, nullptr, 0, nullptr, 0, kSoundDescriptionKindVersion1, &d),
              kErrFormatUnsupported);
    // Still null after both refusals: a failed creation must not leave a handle behind for the
    // caller to dispose.
    EXPECT_EQ(d, nullptr);
}

}  // namespace
