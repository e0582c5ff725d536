// MPEG-4 audio sample entries: ffmpeg's movie-file sound descriptions mapped to the entries it
// wrote into the MPEG-4 files of the same streams ('esds', 'alac' and 'dac3' byte for byte), the
// entries mapped back to descriptions whose stream is ffprobe's, the AC-3 format list and its
// fallback, version-1 entries, hostile entries, and the small helpers.
#include "export/mpeg4/mp4_structures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/audio_format_info.h"
#include "tests/support/json_lite.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the first sample entry of a media file, header included. It serves both the movie files
// and the MPEG-4 files, so offsets such as 36 mean the same in what either yields.
Bytes EntryOf(const std::string& name) { return FirstSampleEntry(ReadBinaryFile(TestDataPath("/mpeg4/", name))); }
// The expected values come from a JSON file stored under the media file's full name plus ".json";
// only its first stream is used.
JsonValue StreamOf(const std::string& name) { return ReadJsonFile(TestDataPath("/mpeg4/", name, ".json"))["streams"][0]; }

// The AC-3 switch outlives a single test, so it is cleared here rather than at the end of a test
// body. A failed ASSERT returns from the body early, and without this the fallback would stay on
// for the tests that follow.
class AudioSampleEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    void TearDown() override { VYSetAC3FormatListEmptyForTesting(false); }
};

struct Mapped {
    VYStatus status;
    Bytes bytes;
};

// Maps a sound description to an entry and copies the result out, so that both handles can be
// disposed before returning. The braces around the initialisers of m matter: a braced list is
// evaluated left to right, so the mapping has filled e before BytesOfHandle reads it.
Mapped ToEntry(const Bytes& description) {
    Handle d = HandleWithBytes(description);
    Handle e = nullptr;
    Mapped m{MP4UtilsMapSoundDescriptionToAudioSampleEntry(d, &e), BytesOfHandle(e)};
    DisposeHandle(e);
    DisposeHandle(d);
    return m;
}

// The defaults are what a failed mapping leaves behind. After a success, tag 0 means no channel
// layout was read and an empty cookie means none was found.
struct Described {
    VYStatus status = kErrParam;
    AudioStreamBasicDescription asbd{};
    AudioChannelLayoutTag tag = 0;
    Bytes cookie;
    Bytes bytes;
};

// Maps an entry to a description and reads back the properties that the tests compare. The mapper
// is a parameter so that the AC-3 test can call its own mapper directly and see the status it
// returns; other callers take the general one.
Described ToDescription(const Bytes& entry, VYStatus (*map)(Handle, SoundDescriptionHandle*) =
                                                MP4UtilsMapAudioSampleEntryToSoundDescription) {
    Handle e = HandleWithBytes(entry);
    SoundDescriptionHandle d = nullptr;
    Described r;
    r.status = map(e, &d);
    if (r.status == kErrNone) {
        r.bytes = BytesOfHandle(d);
        UInt32 used = 0;
        // The stream description is required of every successful mapping, formats copied through
        // unchanged included, while the layout and the cookie below are optional.
        EXPECT_EQ(VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                kVYSoundDescStoredStreamDescription, sizeof r.asbd, &r.asbd,
                                                &used),
                  kErrNone);
        UInt32 size = 0, flags = 0;
        if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass,
                                              kVYSoundDescChannelLayout, &size, &flags) == kErrNone &&
            size >= sizeof(AudioChannelLayoutTag)) {
            // A channel layout varies in length, so the buffer takes the size reported by the info
            // call. The tag is its first field; the size check above guarantees that the copy has
            // enough bytes to read.
            std::vector<uint8_t> layout(size);
            if (VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                              kVYSoundDescChannelLayout, size, layout.data(),
                                              &used) == kErrNone)
                std::memcpy(&r.tag, layout.data(), sizeof r.tag);
        }
        if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass,
                                              kVYSoundDescCodecMagicCookie, &size, &flags) == kErrNone) {
            r.cookie.resize(size);
            // An empty vector may give a null data pointer, so a cookie of no bytes is not
            // requested.
            if (size)
                VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                              kVYSoundDescCodecMagicCookie, size, r.cookie.data(), &used);
        }
    }
    DisposeHandle(d);
    DisposeHandle(e);
    return r;
}

// Gives the offset of the first child atom. The version is the 16-bit field at 16: version 1 adds
// 16 bytes to the 36-byte fixed part, which makes 52.
size_t AtomsStart(const Bytes& entry) { return LoadBE16(entry.data() + 16) == 1 ? 52 : 36; }

TEST(AudioSampleEntryHelpers, PCMFormatsAndCompressionInfo) {
    // A format of 0 and 'NONE' both count as PCM. The second list shows that the test is by exact
    // code: 'lpcm' and 'in16' are refused although their names look like PCM.
    for (OSType f : {OSType(0), FourCC("NONE"), FourCC("raw "), FourCC("twos"), FourCC("sowt"), FourCC("in24"),
                     FourCC("in32"), FourCC("fl32"), FourCC("fl64")})
        EXPECT_TRUE(IsPCMSoundFormat(f)) << f;
    for (OSType f : {FourCC("lpcm"), FourCC("ima4"), FourCC("mp4a"), FourCC("ulaw"), FourCC("in16")})
        EXPECT_FALSE(IsPCMSoundFormat(f)) << f;
    CompressionInfo ima{};
    ima.samplesPerPacket = 64;
    ima.bytesPerFrame = 68;
    // With both fields zero the helpers must return 0 instead of dividing by zero.
    CompressionInfo zero{};
    // In the first row 1000 samples make 15 whole packets, hence 1020 bytes, and the remainder is
    // dropped. The second row fixes the 32-bit wrap: 67108863 * 68 is 4563402684, kept as
    // 268435388, and 0xFFFFFFFF * 64 is kept as 0xFFFFFFC0.
    const struct {
        const CompressionInfo* info;
        UInt32 in, toBytes, toSamples, toPackets, fromPackets;
    } cases[] = {
        {&ima, 1000, 15 * 68, 14 * 64, 15, 64000},  // divisions first: 1000 / 64 = 15, 1000 / 68 = 14
        {&ima, 0xFFFFFFFF, 67108863u * 68, 63161283u * 64, 67108863, 0xFFFFFFC0},
        {&zero, 1000, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompressionInfoSamplesToBytes(c.in, c.info), c.toBytes);
        EXPECT_EQ(CompressionInfoBytesToSamples(c.in, c.info), c.toSamples);
        EXPECT_EQ(CompressionInfoSamplesToPackets(c.in, c.info), c.toPackets);
        EXPECT_EQ(CompressionInfoPacketsToSamples(c.in, c.info), c.fromPackets);
    }
}

TEST(AudioSampleEntryHelpers, FindAtomInAtomList) {
    // Stores the size exactly as given but never makes fewer than 8 bytes. atom(4, type) therefore
    // has a whole header in memory that declares an impossible size.
    auto atom = [](uint32_t size, OSType type) {
        Bytes a(size < 8 ? 8 : size, 0);
        StoreBE32(a.data(), size);
        StoreBE32(a.data() + 4, type);
        return a;
    };
    auto list = [](std::initializer_list<Bytes> atoms) {
        Bytes out;
        for (const Bytes& a : atoms) out.insert(out.end(), a.begin(), a.end());
        return out;
    };
    const OSType want = FourCC("esds");
    // The found offset points at the atom's header, not its contents: 12 + 10 = 22 in the second
    // row. A size below 8 ends the search, so the 'esds' behind the atom of size 4 is not reached.
    // The last row has too few bytes for even one header.
    const struct {
        const char* name;
        Bytes bytes;
        long found;  // offset, -1 for none
    } cases[] = {
        {"first", list({atom(12, want), atom(8, FourCC("frma"))}), 0},
        {"third", list({atom(12, FourCC("frma")), atom(10, FourCC("mp4a")), atom(16, want)}), 22},
        {"second atom of size 4", list({atom(12, FourCC("frma")), atom(4, FourCC("xxxx")), atom(16, want)}), -1},
        {"first atom past the list", list({atom(40, want)}), -1},
        {"a later atom past the list", list({atom(12, FourCC("frma")), atom(40, want)}), -1},
        {"none", list({atom(12, FourCC("frma")), atom(8, 0)}), -1},
        {"header only", Bytes{0, 0, 0, 8}, -1},
    };
    for (const auto& c : cases) {
        Bytes exact = c.bytes;
        // Cutting 20 bytes leaves the last atom declaring more than the list holds: 40 declared
        // with 20 present, or an atom at 12 reaching to 52 in a list of 32. The names are compared
        // as std::string because comparing two char pointers would compare addresses.
        if (c.name == std::string("first atom past the list") || c.name == std::string("a later atom past the list"))
            exact.resize(exact.size() - 20);
        const UInt8* p = FindAtomInAtomList(exact.data(), exact.size(), want);
        EXPECT_EQ(p ? long(p - exact.data()) : -1, c.found) << c.name;
    }
    // Either a null list or a length of zero gives null, even when the other argument is usable.
    EXPECT_EQ(FindAtomInAtomList(nullptr, 20, want), nullptr);
    const Bytes one = atom(12, want);
    EXPECT_EQ(FindAtomInAtomList(one.data(), 0, want), nullptr);
}

TEST_F(AudioSampleEntry, MovieDescriptionsMapToFfmpegsMPEG4Entries) {
    const struct {
        const char* mov;
        const char* mp4;
        OSType atom;
    } cases[] = {
        {"aac_mono.mov", "aac_mono.mp4", FourCC("esds")},     {"aac_stereo.mov", "aac_stereo.mp4", FourCC("esds")},
        {"aac_51.mov", "aac_51.mp4", FourCC("esds")},         {"alac_16.mov", "alac_16.m4a", FourCC("alac")},
        {"alac_24.mov", "alac_24.m4a", FourCC("alac")},       {"ac3_stereo.mov", "ac3_stereo.mp4", FourCC("dac3")},
        {"ac3_51.mov", "ac3_51.mp4", FourCC("dac3")},
    };
    for (const auto& c : cases) {
        const Bytes mov = EntryOf(c.mov), mp4 = EntryOf(c.mp4);
        ASSERT_FALSE(mov.empty()) << c.mov;
        const Mapped m = ToEntry(mov);
        ASSERT_EQ(m.status, kErrNone) << c.mov;
        const Bytes expected = FindChildAtom(mp4, 36, mp4.size(), c.atom);
        // Without this check a reference file with no such atom would let a bare 36-byte entry
        // pass as correct.
        ASSERT_FALSE(expected.empty()) << c.mp4;
        // The entry: the fixed part, then the configuration atom alone.
        ASSERT_EQ(m.bytes.size(), 36 + expected.size()) << c.mov;
        EXPECT_EQ(Bytes(m.bytes.begin() + 36, m.bytes.end()), expected) << c.mov;
        EXPECT_EQ(LoadBE32(m.bytes.data()), m.bytes.size());
        EXPECT_EQ(LoadBE32(m.bytes.data() + 4), LoadBE32(mp4.data() + 4)) << c.mov;
        EXPECT_EQ(LoadBE16(m.bytes.data() + 14), LoadBE16(mp4.data() + 14));
        EXPECT_EQ(LoadBE16(m.bytes.data() + 16), 0);
        // The channel count and sample size are fixed at 2 and 16 for every case, including mono,
        // 5.1 and 24-bit lossless. The real values have to be taken from the configuration atom.
        EXPECT_EQ(LoadBE16(m.bytes.data() + 24), 2);
        EXPECT_EQ(LoadBE16(m.bytes.data() + 26), 16);
        // The sample rate is a 16.16 fixed-point number, so 44100 Hz is stored as 0xAC440000.
        EXPECT_EQ(LoadBE32(m.bytes.data() + 32), LoadBE32(mp4.data() + 32)) << c.mov;
    }
}

TEST_F(AudioSampleEntry, PCMAndIMADescriptions) {
    for (const char* name : {"pcm_twos.mov", "pcm_sowt.mov"}) {
        const Bytes mov = EntryOf(name);
        const Mapped m = ToEntry(mov);
        ASSERT_EQ(m.status, kErrNone);
        // PCM descriptions come back byte for byte, with whatever follows the fixed part.
        EXPECT_EQ(m.bytes, mov) << name;
    }
    const Bytes ima = EntryOf("ima4.mov");
    const Mapped m = ToEntry(ima);
    ASSERT_EQ(m.status, kErrNone);
    // IMA has no configuration atom to carry, so the entry is the fixed part alone and its size
    // field has to say 36.
    ASSERT_EQ(m.bytes.size(), 36u);
    EXPECT_EQ(LoadBE32(m.bytes.data()), 36u);
    EXPECT_EQ(LoadBE32(m.bytes.data() + 4), FourCC("ima4"));
    EXPECT_EQ(LoadBE32(m.bytes.data() + 32), LoadBE32(ima.data() + 32));
    Handle out = nullptr;
    EXPECT_EQ(MP4UtilsMapSoundDescriptionToAudioSampleEntry(nullptr, &out), kErrParam);
    // 20 bytes are fewer than the 36-byte fixed part, so the fields cannot all be read and the
    // call is refused as a bad parameter.
    Handle shortDescription = HandleWithBytes(Bytes(20, 0));
    EXPECT_EQ(MP4UtilsMapSoundDescriptionToAudioSampleEntry(shortDescription, &out), kErrParam);
    DisposeHandle(shortDescription);
}

TEST_F(AudioSampleEntry, BareDescriptorInWaveBecomesAnEsds) {
    // A version-0 'mp4a' description whose 'wave' holds a 30-byte ES descriptor and nothing else.
    const Bytes aac = EntryOf("aac_stereo.mp4");
    const Bytes esds = FindChildAtom(aac, 36, aac.size(), FourCC("esds"));
    ESDescriptorRecord r{};
    // The descriptor starts 12 bytes into the atom, after the 8-byte header and 4 bytes of version
    // and flags.
    ASSERT_EQ(rReadES_Descriptor(esds.data() + 12, esds.size() - 12, &r), kErrNone);
    Bytes descriptor(30);
    size_t written = 0;
    // The record read above holds a handle that the caller must dispose. It is released before its
    // replacement is stored, and the replacement is released once the descriptor has been written.
    DisposeHandle(r.decoderSpecificInfo);
    r.decoderSpecificInfo = HandleWithBytes(Bytes(5, 0x12));  // 5 bytes of info: 30 in all
    ASSERT_EQ(rWriteES_Descriptor(&r, descriptor.data(), descriptor.size(), &written), kErrNone);
    ASSERT_EQ(written, 30u);
    DisposeHandle(r.decoderSpecificInfo);
    Bytes d(aac.begin(), aac.begin() + 36);
    Bytes wave(8, 0);
    // The 'wave' is 8 + 30 = 38 bytes, with the descriptor directly after the header and no atom
    // around it. That is the case under test: the mapper has to recognise the contents as a
    // descriptor.
    StoreBE32(wave.data(), 8 + 30);
    StoreBE32(wave.data() + 4, FourCC("wave"));
    wave.insert(wave.end(), descriptor.begin(), descriptor.end());
    d.insert(d.end(), wave.begin(), wave.end());
    // The copied fixed part still carries the size of the original entry, so it is rewritten: 36 +
    // 38 = 74.
    StoreBE32(d.data(), uint32_t(d.size()));
    const Mapped m = ToEntry(d);
    ASSERT_EQ(m.status, kErrNone);
    // The bare descriptor gains an atom header and a zero version and flags word: 8 + 4 + 30 = 42
    // bytes.
    ASSERT_EQ(m.bytes.size(), 36u + 42);
    EXPECT_EQ(LoadBE32(m.bytes.data() + 36), 42u);
    EXPECT_EQ(LoadBE32(m.bytes.data() + 40), FourCC("esds"));
    EXPECT_EQ(LoadBE32(m.bytes.data() + 44), 0u);
    EXPECT_EQ(Bytes(m.bytes.begin() + 48, m.bytes.end()), descriptor);
    // A 'wave' of other atoms and no 'esds' is no descriptor: the entry gets no configuration.
    Bytes atoms(d.begin(), d.begin() + 36);
    // 28 bytes: the 8-byte header, a 12-byte 'frma' naming 'mp4a', and an 8-byte terminator of
    // type 0. The mapping still succeeds, so a caller cannot tell from the status that the
    // configuration is absent.
    const Bytes otherWave = {0, 0, 0, 28, 'w', 'a', 'v', 'e', 0, 0, 0, 12, 'f', 'r', 'm', 'a',
                             'm', 'p', '4', 'a', 0, 0, 0, 8, 0, 0, 0, 0};
    atoms.insert(atoms.end(), otherWave.begin(), otherWave.end());
    StoreBE32(atoms.data(), uint32_t(atoms.size()));
    const Mapped none = ToEntry(atoms);
    ASSERT_EQ(none.status, kErrNone);
    EXPECT_EQ(none.bytes.size(), 36u);
}

TEST_F(AudioSampleEntry, EntriesMapToFfprobesStream) {
    // A tag of 0 means the layout is not compared for that row. The flags column is 1 for the
    // 16-bit file and 3 for the 24-bit one, and is compared only for 'alac'.
    const struct {
        const char* name;
        AudioChannelLayoutTag tag;
        UInt32 flags;  // lossless bit depth
    } cases[] = {
        {"aac_mono.mp4", kSonorelChannelLayoutTag_Mono, 0},
        {"aac_stereo.mp4", kSonorelChannelLayoutTag_Stereo, 0},
        {"aac_51.mp4", (124u << 16) | 6, 0},
        {"alac_16.m4a", 0, 1},
        {"alac_24.m4a", 0, 3},
        {"ac3_stereo.mp4", 0, 0},
        {"ac3_51.mp4", 0, 0},
    };
    for (const auto& c : cases) {
        const Bytes entry = EntryOf(c.name);
        const JsonValue stream = StreamOf(c.name);
        const Described d = ToDescription(entry);
        ASSERT_EQ(d.status, kErrNone) << c.name;
        EXPECT_EQ(d.asbd.mSampleRate, double(stream["sample_rate"].asInt())) << c.name;
        EXPECT_EQ(d.asbd.mChannelsPerFrame, UInt32(stream["channels"].asInt())) << c.name;
        EXPECT_EQ(LoadBE16(d.bytes.data() + 14), LoadBE16(entry.data() + 14)) << c.name;
        if (c.tag) {
            EXPECT_EQ(d.tag, c.tag) << c.name;
        }
        const OSType format = LoadBE32(entry.data() + 4);
        if (format == FourCC("alac")) {
            EXPECT_EQ(d.asbd.mFormatFlags, c.flags) << c.name;
            EXPECT_EQ(d.asbd.mFramesPerPacket, 4096u) << c.name;
            // The 'alac' atom is the cookie, inside a 'wave' of 'frma', 'alac' and a terminator.
            const Bytes alac = FindChildAtom(entry, 36, entry.size(), FourCC("alac"));
            // The cookie is the atom without its 8-byte size and type.
            EXPECT_EQ(d.cookie, Bytes(alac.begin() + 8, alac.end())) << c.name;
        } else {
            const Bytes config = FindChildAtom(entry, 36, entry.size(),
                                               format == FourCC("ac-3") ? FourCC("dac3") : FourCC("esds"));
            // Only the 8-byte header is dropped, so an 'esds' cookie still begins with the 4 bytes
            // of version and flags.
            EXPECT_EQ(d.cookie, Bytes(config.begin() + 8, config.end())) << c.name;
        }
        // The description maps back to the entry's configuration atom.
        const Mapped back = ToEntry(d.bytes);
        ASSERT_EQ(back.status, kErrNone) << c.name;
        const OSType atom = format == FourCC("alac") ? FourCC("alac")
                            : format == FourCC("ac-3") ? FourCC("dac3")
                                                       : FourCC("esds");
        // The whole atom is compared, header included, so the trip through a description must
        // neither lose nor reorder configuration bytes.
        EXPECT_EQ(FindChildAtom(back.bytes, 36, back.bytes.size(), atom), FindChildAtom(entry, 36, entry.size(), atom))
            << c.name;
    }
}

TEST_F(AudioSampleEntry, AC3FormatListAndItsFallbackAgree) {
    const struct {
        const char* name;
        AudioChannelLayoutTag tag;
    } cases[] = {{"ac3_stereo.mp4", 0x00650002}, {"ac3_51.mp4", 0x007B0006}};
    for (const auto& c : cases) {
        const Bytes entry = EntryOf(c.name);
        const JsonValue stream = StreamOf(c.name);
        // The switch is set before each mapping because its value persists: the first call may use
        // the format list, and the second finds it empty and has to decode the 'dac3' itself.
        VYSetAC3FormatListEmptyForTesting(false);
        const Described listed = ToDescription(entry, MP4UtilsMapAC3SampleEntryToSoundDescription);
        VYSetAC3FormatListEmptyForTesting(true);
        const Described decoded = ToDescription(entry, MP4UtilsMapAC3SampleEntryToSoundDescription);
        ASSERT_EQ(listed.status, kErrNone) << c.name;
        ASSERT_EQ(decoded.status, kErrNone) << c.name;
        for (const Described* d : {&listed, &decoded}) {
            EXPECT_EQ(d->asbd.mSampleRate, double(stream["sample_rate"].asInt())) << c.name;
            EXPECT_EQ(d->asbd.mChannelsPerFrame, UInt32(stream["channels"].asInt())) << c.name;
            EXPECT_EQ(d->asbd.mFormatID, kSonorelFormatAC3) << c.name;
            EXPECT_EQ(d->asbd.mFramesPerPacket, 1536u) << c.name;
        }
        // The fallback derives the layout from the coded channel mode. The low 16 bits of a tag
        // hold the channel count, 2 and 6 here.
        EXPECT_EQ(decoded.tag, c.tag) << c.name;
    }
    // fscod 1, acmod 7, lfeon 1: 44100 Hz, 6 channels, the 5.1 tag; fscod 3 cannot be decoded.
    Bytes entry = EntryOf("ac3_51.mp4");
    // The sample rate code is the top two bits of the first payload byte, after the 8-byte atom
    // header. The masks here and in the next line keep the neighbouring fields as they were.
    entry[36 + 8] = uint8_t((1 << 6) | (entry[36 + 8] & 0x3F));
    entry[36 + 9] = uint8_t((entry[36 + 9] & 0xC0) | (7 << 3) | (1 << 2) | (entry[36 + 9] & 3));
    VYSetAC3FormatListEmptyForTesting(true);
    const Described d = ToDescription(entry, MP4UtilsMapAC3SampleEntryToSoundDescription);
    ASSERT_EQ(d.status, kErrNone);
    EXPECT_EQ(d.asbd.mSampleRate, 44100.0);
    EXPECT_EQ(d.asbd.mChannelsPerFrame, 6u);
    EXPECT_EQ(d.tag, 0x007B0006u);
    // A 'dac3' of 10 bytes holds no whole configuration: not listed, not decoded.
    VYSetAC3FormatListEmptyForTesting(false);
    Bytes tooShort(entry.begin(), entry.begin() + 36 + 10);
    // Both the entry size (46) and the atom size (10) are corrected, so the sizes agree with the
    // handle. What fails is the payload: 2 bytes, where a 'dac3' has 3.
    StoreBE32(tooShort.data(), uint32_t(tooShort.size()));
    StoreBE32(tooShort.data() + 36, 10);
    Handle shortHandle = HandleWithBytes(tooShort);
    SoundDescriptionHandle none = nullptr;
    EXPECT_EQ(MP4UtilsMapAC3SampleEntryToSoundDescription(shortHandle, &none), kErrUnsupportedDataFormat);
    EXPECT_EQ(none, nullptr);
    DisposeHandle(shortHandle);
    // Setting both top bits turns the rate code into 3. The list is then switched off so that the
    // decoder alone has to refuse it.
    entry[36 + 8] |= 0xC0;
    VYSetAC3FormatListEmptyForTesting(true);
    Handle h = HandleWithBytes(entry);
    SoundDescriptionHandle out = nullptr;
    EXPECT_EQ(MP4UtilsMapAC3SampleEntryToSoundDescription(h, &out), kErrUnsupportedDataFormat);
    // The general mapper reports the same failure under its own status, so the two entry points
    // must be checked for different errors.
    EXPECT_EQ(MP4UtilsMapAudioSampleEntryToSoundDescription(h, &out), kErrNoSampleDescription);
    EXPECT_EQ(out, nullptr);
    DisposeHandle(h);
}

TEST_F(AudioSampleEntry, VersionOneEntriesReadTheirAtomsAt52) {
    for (const char* name : {"aac_stereo.mp4", "alac_24.m4a", "ac3_51.mp4"}) {
        Bytes entry = EntryOf(name);
        Bytes v1(entry.begin(), entry.begin() + 36);
        // Sixteen zero bytes go between the fixed part and the atoms. The rate, channels and
        // cookie must match those of the version-0 entry, so nothing may be derived from these
        // added fields.
        v1.insert(v1.end(), 16, 0);
        StoreBE16(v1.data() + 16, 1);
        v1.insert(v1.end(), entry.begin() + 36, entry.end());
        // The entry has grown by 16 bytes; with the old size its last atom would reach past the
        // declared end.
        StoreBE32(v1.data(), uint32_t(v1.size()));
        ASSERT_EQ(AtomsStart(v1), 52u);
        const Described a = ToDescription(entry), b = ToDescription(v1);
        ASSERT_EQ(b.status, kErrNone) << name;
        EXPECT_EQ(b.asbd.mSampleRate, a.asbd.mSampleRate) << name;
        EXPECT_EQ(b.asbd.mChannelsPerFrame, a.asbd.mChannelsPerFrame) << name;
        EXPECT_EQ(b.cookie, a.cookie) << name;
    }
}

TEST_F(AudioSampleEntry, EntriesThatCannotBeRead) {
    const Bytes aac = EntryOf("aac_stereo.mp4");
    const Bytes alac = EntryOf("alac_16.m4a");
    const Bytes ac3 = EntryOf("ac3_stereo.mp4");
    // Both helpers take the bytes by value, so each row starts from an intact entry and differs
    // from it in one field.
    auto edit = [](Bytes b, size_t at, uint32_t v) {
        StoreBE32(b.data() + at, v);
        return b;
    };
    auto edit16 = [](Bytes b, size_t at, uint16_t v) {
        StoreBE16(b.data() + at, v);
        return b;
    };
    // The offsets used are 0 for the entry size, 16 for the version, 36 and 40 for the first
    // atom's size and type, and 48 for the start of the ES descriptor. An unsupported version or a
    // missing part of the fixed 36 bytes gives kErrParam; an entry whose configuration cannot be
    // used gives kErrNoSampleDescription. An atom at 36 that declares the whole entry's size ends
    // 36 bytes too far.
    const struct {
        const char* name;
        Bytes entry;
        VYStatus status;
    } cases[] = {
        {"version 2", edit16(aac, 16, 2), kErrParam},
        {"35 bytes", Bytes(aac.begin(), aac.begin() + 35), kErrParam},
        {"'mp4a' with 'btrt' first", edit(aac, 40, FourCC("btrt")), kErrNoSampleDescription},
        {"'esds' past the entry", edit(aac, 36, uint32_t(aac.size())), kErrNoSampleDescription},
        {"declared size past the handle", edit(aac, 0, uint32_t(aac.size() + 1)), kErrNoSampleDescription},
        {"'esds' that does not read", edit(aac, 48, 0x05050505), kErrNoSampleDescription},
        {"'alac' atom past the entry", edit(alac, 36, uint32_t(alac.size())), kErrNoSampleDescription},
        {"'alac' atom too short", edit(alac, 36, 20), kErrNoSampleDescription},
        {"'dac3' past the entry", edit(ac3, 36, 200), kErrNoSampleDescription},
        {"no 'dac3'", edit(ac3, 40, FourCC("btrt")), kErrNoSampleDescription},
    };
    for (const auto& c : cases) {
        Handle h = HandleWithBytes(c.entry);
        SoundDescriptionHandle out = nullptr;
        EXPECT_EQ(MP4UtilsMapAudioSampleEntryToSoundDescription(h, &out), c.status) << c.name;
        // A failed mapping must leave the output null, so callers have nothing to dispose.
        EXPECT_EQ(out, nullptr) << c.name;
        DisposeHandle(h);
    }
    // Every prefix of each entry: a status, never a read outside (ASan), never a description
    // built from bytes the handle does not hold.
    for (const Bytes* entry : {&aac, &alac, &ac3}) {
        for (size_t n = 0; n < entry->size(); ++n) {
            Bytes cut(entry->begin(), entry->begin() + long(n));
            // The declared size follows the cut; otherwise the check against the handle's size
            // would reject each prefix before the atoms were parsed. Below 4 bytes there is no
            // whole size field to write.
            if (n >= 4) StoreBE32(cut.data(), uint32_t(n));
            Handle h = HandleWithBytes(cut);
            SoundDescriptionHandle out = nullptr;
            const VYStatus st = MP4UtilsMapAudioSampleEntryToSoundDescription(h, &out);
            // The status is not compared, because a prefix that still holds the whole
            // configuration may map. The caller then owns the description and disposes it.
            if (st == kErrNone) DisposeHandle(out);
            DisposeHandle(h);
        }
    }
    // Another format is copied as it is.
    Bytes other = edit(aac, 4, FourCC("samr"));
    const Described d = ToDescription(other);
    EXPECT_EQ(d.status, kErrNone);
    // Only the format code was changed, so the 'esds' is still present; it is carried along
    // uninterpreted with the rest.
    EXPECT_EQ(d.bytes, other);
    Boolean is = false;
    Handle h = HandleWithBytes(alac);
    EXPECT_EQ(IsALACSampleEntry(h, &is), kErrNone);
    EXPECT_TRUE(is);
    // A different format is an answer, not an error: the status is kErrNone and the result false.
    // The variable is true from the call before, so this also shows that the function writes it.
    EXPECT_EQ(IsAC3SampleEntry(h, &is), kErrNone);
    EXPECT_FALSE(is);
    EXPECT_EQ(IsAC3SampleEntry(h, nullptr), kErrParam);
    EXPECT_EQ(IsALACSampleEntry(nullptr, &is), kErrParam);
    DisposeHandle(h);
}

}  // namespace
