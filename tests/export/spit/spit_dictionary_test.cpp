// The standard movie exporter's settings dictionary with the real standard compression components:
// written, read into another instance and written again to the same XML; the value encodings and the
// header as tables of cases; the edge cases of applying video, audio and save options; the XML read
// by Python's plistlib; hostile dictionaries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/spit/settings_dictionary.h"
#include "export/spit/spit_movie_internal.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_properties.h"
#include "host/core/audio_format.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"

namespace {

using namespace spit;

// Returns the list as XML text, and an empty string with a recorded failure when no data comes
// back. The list stays the caller's; the intermediate data object is released here, after its
// bytes are copied.
std::string Xml(BKTypeRef list) {
    BKDataRef data = nullptr;
    EXPECT_EQ(kErrNone, BKPropertyListCreateXMLData(list, &data));
    if (!data) return {};
    std::string text(reinterpret_cast<const char*>(BKDataGetBytePtr(data)), static_cast<size_t>(BKDataGetLength(data)));
    BKRelease(data);
    return text;
}

// Parses XML into a dictionary that the caller must release. Null stands both for text that does
// not parse and for a property list whose root is something else.
BKMutableDictionaryRef FromXml(const std::string& text) {
    BKTypeRef list = nullptr;
    if (BKPropertyListCreateFromXMLData(reinterpret_cast<const UInt8*>(text.data()), text.size(), &list) != kErrNone)
        return nullptr;
    // The parse succeeded, so the list is owned here and has to be released before null is
    // returned; the caller would have no reference left to release.
    if (BKGetTypeID(list) != BKDictionaryGetTypeID()) {
        BKRelease(list);
        return nullptr;
    }
    return const_cast<BKMutableDictionaryRef>(static_cast<BKDictionaryRef>(list));
}

// The tests use the nested dictionary while its parent is alive and do not release it; they copy
// it before changing anything.
BKDictionaryRef Nested(BKDictionaryRef d, const char* key) {
    BKDictionaryRef nested = nullptr;
    extractDictionaryFromSettingsDictionary(d, SettingsKey(key), &nested);
    return nested;
}

// Holds two open exporters: as a rule a is configured and writes a dictionary, and b reads it. The
// tests set and check the exporters' state directly through G(). Both are opened anew for each
// test, so no setting carries over between tests.
class SpitDictionary : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        a = Open();
        b = Open();
    }
    // Closes whatever instances the members hold at the end, which lets a test close and reopen
    // them midway as long as it stores the new ones back.
    void TearDown() override {
        CloseComponent(a);
        CloseComponent(b);
    }
    static ComponentInstance Open() {
        ComponentInstance c = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &c));
        return c;
    }
    // The instance's own storage, not a copy: writing a field configures the exporter. The pointer
    // belongs to one instance, so it must be fetched again after a reopen.
    static SpitMovieGlobals* G(ComponentInstance c) {
        return static_cast<SpitMovieGlobals*>(GetComponentInstanceStorage(c));
    }
    // The caller releases the dictionary. It is null, with a failure recorded, if the exporter did
    // not produce one.
    static BKMutableDictionaryRef Dictionary(ComponentInstance c) {
        BKMutableDictionaryRef d = nullptr;
        EXPECT_EQ(kErrNone, MovieExportGetSettingsAsDictionary(c, &d));
        return d;
    }
    // A sound configuration of the exporter's path primed with its settings state.
    static ComponentInstance SoundConfiguration(SpitMovieGlobals* g) {
        ComponentInstance c = nullptr;
        // The exporter's flag picks the component: 'audi' for high resolution audio, 'soun' for
        // the classic path. The caller closes the instance.
        EXPECT_EQ(kErrNone, getConfigComponent(g->highResolutionAudio ? FourCC("audi") : FourCC("soun"), 0,
                                               g->soundSettings, &c));
        return c;
    }
    // A video configuration primed with the exporter's preferences and its stored settings, so
    // reading it shows what the exporter would compress with. The caller closes it.
    static ComponentInstance VideoConfiguration(SpitMovieGlobals* g) {
        ComponentInstance c = nullptr;
        EXPECT_EQ(kErrNone, getConfigComponent(FourCC("vide"), g->compressionPreferences, g->videoSettings, &c));
        return c;
    }
    // Chooses an audio output format in the exporter's audio configuration.
    static void ChooseAudio(SpitMovieGlobals* g, AudioStreamBasicDescription asbd) {
        // Set first, because SoundConfiguration picks the component by this flag; with it unset,
        // the format would go to a classic 'soun' configuration.
        g->highResolutionAudio = true;
        ComponentInstance c = SoundConfiguration(g);
        // A failing ASSERT leaves just this helper, which is why it returns void; the calling test
        // goes on with the failure recorded.
        ASSERT_EQ(kErrNone, VYSetComponentProperty(c, FourCC("scda"), FourCC("osbd"), sizeof(asbd), &asbd));
        Handle state = nullptr;
        // The configuration hands out its state as a handle, which then replaces the exporter's
        // old one. The old handle is disposed first, and the exporter keeps the new one after the
        // configuration is closed.
        ASSERT_EQ(kErrNone, VYGetComponentProperty(c, FourCC("scda"), FourCC("ssta"), sizeof(state), &state, nullptr));
        DisposeHandle(g->soundSettings);
        g->soundSettings = state;
        CloseComponent(c);
    }
    // Video settings holding every geometry item: a JPEG codec, clean aperture, pixel aspect ratio,
    // scaling, deinterlacing and the codec-enforced switch.
    static Handle FullVideoSettings() {
        ComponentInstance v = nullptr;
        EXPECT_EQ(kErrNone, getConfigComponent(FourCC("vide"), 0x1A4, nullptr, &v));
        SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 24, 0x200};
        SCSetInfo(v, kSCSpatialSettingsType, &spatial);
        // Four fractions, each a numerator and a denominator: width 704/1, height 480/1 and both
        // offsets 0/1. ReadByPlistlib expects these eight values as 32 big-endian bytes, beginning
        // 000002c0 for 704.
        const SInt32 aperture[8] = {704, 1, 480, 1, 0, 1, 0, 1};
        // Ten to eleven, which ReadByPlistlib expects as 0000000a0000000b.
        const UInt32 aspect[2] = {10, 11};
        const OSType scaling = FourCC("lett");
        const Boolean yes = 1;
        EXPECT_EQ(kErrNone, VYSetComponentProperty(v, FourCC("scdv"), FourCC("clap"), sizeof(aperture), aperture));
        EXPECT_EQ(kErrNone, VYSetComponentProperty(v, FourCC("scdv"), FourCC("pasp"), sizeof(aspect), aspect));
        EXPECT_EQ(kErrNone, VYSetComponentProperty(v, FourCC("scdv"), FourCC("scam"), 4, &scaling));
        EXPECT_EQ(kErrNone, VYSetComponentProperty(v, FourCC("scdv"), FourCC("dint"), 1, &yes));
        EXPECT_EQ(kErrNone, VYSetComponentProperty(v, FourCC("scdv"), FourCC("uenf"), 1, &yes));
        Handle state = nullptr;
        // The state is taken before the configuration closes and goes to the caller, who stores it
        // as an exporter's video settings.
        EXPECT_EQ(kErrNone, SCGetInfo(v, kSCSettingsStateType, &state));
        CloseComponent(v);
        return state;
    }
    ComponentInstance a = nullptr, b = nullptr;
};

// Describes packed, interleaved PCM. A frame holds one sample of each channel, so 2 channels of 24
// bits make 2 * 24 / 8 = 6 bytes; with one frame to a packet, the packet has the same size.
AudioStreamBasicDescription Pcm(double rate, UInt32 channels, UInt32 bits, UInt32 flags) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = rate;
    d.mFormatID = FourCC("lpcm");
    d.mFormatFlags = flags;
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = bits;
    d.mBytesPerFrame = d.mBytesPerPacket = channels * bits / 8;
    d.mFramesPerPacket = 1;
    return d;
}

// Configures a, writes its dictionary, reads that into b through XML and compares b's dictionary
// with the first. Going through text means that a value which XML cannot carry unchanged shows up
// as a difference.
TEST_F(SpitDictionary, WrittenReadAndWrittenAgainIdentical) {
    // The width is 16.16 fixed point, hence 320 << 16, while the time scale is a plain integer.
    // Zero leaves either one unset.
    struct Case {
        const char* name;
        int audio;  // 0 classic, 1 linear PCM 24-bit big-endian, 2 AAC
        bool video, sound;
        Fixed width;
        SInt32 timeScale;
    } cases[] = {
        {"defaults", 0, true, true, 0, 0},
        {"linear PCM, 320 wide, 600", 1, true, true, 320 << 16, 600},
        {"AAC, no video", 2, false, true, 0, 2997},
        {"video only", 0, true, false, 640 << 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from fresh exporters; otherwise the audio format and video settings of
        // the row before would still be in place. TearDown closes the last pair.
        CloseComponent(a);
        CloseComponent(b);
        a = Open();
        b = Open();
        SpitMovieGlobals* g = G(a);
        if (c.audio == 1) {
            ChooseAudio(g, Pcm(48000, 2, 24, 0xE));
            g->videoSettings = FullVideoSettings();
        }
        // AAC packets vary in size, so the bytes per packet and per frame and the bits per channel
        // stay zero; 1024 frames per packet describes the format instead.
        if (c.audio == 2) {
            AudioStreamBasicDescription aac{};
            aac.mSampleRate = 44100;
            aac.mFormatID = FourCC("aac ");
            aac.mChannelsPerFrame = 2;
            aac.mFramesPerPacket = 1024;
            ChooseAudio(g, aac);
        }
        g->exportVideo = c.video;
        g->exportSound = c.sound;
        g->trackWidth = c.width;
        g->movieTimeScale = c.timeScale;
        BKMutableDictionaryRef first = Dictionary(a);
        ASSERT_NE(nullptr, first);
        const std::string xml = Xml(first);
        BKMutableDictionaryRef read = FromXml(xml);
        ASSERT_NE(nullptr, read);
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, read));
        // Nothing set this flag on b, so its value here comes from the dictionary: false for the
        // classic row, true for linear PCM and AAC.
        EXPECT_EQ(c.audio != 0, G(b)->highResolutionAudio);
        BKMutableDictionaryRef second = Dictionary(b);
        // Comparing text covers the order of the keys as well as their values. The field checks
        // below are still needed, since a value lost both on reading and on writing again would
        // need an explicit look at b.
        EXPECT_EQ(xml, Xml(second));
        EXPECT_EQ(c.video, G(b)->exportVideo);
        EXPECT_EQ(c.sound, G(b)->exportSound);
        EXPECT_EQ(c.timeScale, G(b)->movieTimeScale);
        EXPECT_EQ(c.width, G(b)->trackWidth);
        BKRelease(first);
        BKRelease(read);
        BKRelease(second);
    }
}

// Stores values through the add functions and reads them back through the getters, including reads
// under a different type than the one written, which show how a value is really stored.
TEST(SettingsDictionaryValues, Encodings) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
    ASSERT_EQ(kErrNone, addOSTypeToSettingsDictionary(d, SettingsKey("code"), FourCC("jpeg")));
    ASSERT_EQ(kErrNone, addOSTypeToSettingsDictionary(d, SettingsKey("short"), 0x61620000));  // "ab", then zeros
    // A Fixed is stored as a real divided by 65536, even when the number is a plain integer: 600
    // becomes 600 / 65536 = 0.0091552734375, and the 1 below becomes 0.0000152587890625.
    ASSERT_EQ(kErrNone, addFixedToSettingsDictionary(d, SettingsKey("scale"), 600));
    ASSERT_EQ(kErrNone, addFixedToSettingsDictionary(d, SettingsKey("format"), 1));
    ASSERT_EQ(kErrNone, addFixedToSettingsDictionary(d, SettingsKey("rate"), 0xF8000));  // 15.5
    ASSERT_EQ(kErrNone, addIntegerToSettingsDictionary(d, SettingsKey("int"), -7));
    // Adding under a key that is taken reports success and keeps the first value, so the read
    // further down still gives -7. A caller that wants to replace a value uses
    // BKDictionarySetValue.
    ASSERT_EQ(kErrNone, addFixedToSettingsDictionary(d, SettingsKey("int"), 5));  // never replaces
    const UInt8 bytes[3] = {1, 2, 3};
    ASSERT_EQ(kErrNone, addBinaryDataAndSizeToSettingsDictionary(d, SettingsKey("data"), bytes, 3));
    EXPECT_EQ(kErrParam, addIntegerToSettingsDictionary(d, nullptr, 1));

    OSType code = 0;
    ASSERT_EQ(kErrNone, getOSTypeFromSettingsDictionary(d, SettingsKey("code"), &code));
    EXPECT_EQ(FourCC("jpeg"), code);
    ASSERT_EQ(kErrNone, getOSTypeFromSettingsDictionary(d, SettingsKey("short"), &code));
    // The two zero bytes come back as spaces: a code is stored as text and padded to four
    // characters on reading.
    EXPECT_EQ(FourCC("ab  "), code);
    Float32 f = 0;
    ASSERT_EQ(kErrNone, getFloatFromSettingsDictionary(d, SettingsKey("scale"), &f));
    // Comparing floats for equality works here because dividing by 65536 changes just the
    // exponent, so 600 / 65536 is exact in a Float32.
    EXPECT_EQ(0.0091552734375f, f);
    ASSERT_EQ(kErrNone, getFloatFromSettingsDictionary(d, SettingsKey("format"), &f));
    EXPECT_EQ(0.0000152587890625f, f);
    Fixed fixed = 0;
    ASSERT_EQ(kErrNone, getFixedFromSettingsDictionary(d, SettingsKey("scale"), &fixed));
    // Reading multiplies by 65536 again, so integers written as Fixed return unchanged.
    EXPECT_EQ(600, fixed);
    ASSERT_EQ(kErrNone, getFixedFromSettingsDictionary(d, SettingsKey("rate"), &fixed));
    EXPECT_EQ(0xF8000, fixed);
    SInt32 i = 0;
    ASSERT_EQ(kErrNone, getIntegerFromSettingsDictionary(d, SettingsKey("int"), &i));
    EXPECT_EQ(-7, i);
    // Missing or mistyped: -50, the output untouched.
    i = 99;
    // 'code' is present but holds a string, and 'none' is absent; both give the same error, so a
    // caller cannot tell the two apart by the status.
    EXPECT_EQ(kErrParam, getIntegerFromSettingsDictionary(d, SettingsKey("code"), &i));
    EXPECT_EQ(kErrParam, getIntegerFromSettingsDictionary(d, SettingsKey("none"), &i));
    EXPECT_EQ(99, i);
    // Three is neither true nor false, so an output written by mistake would be noticed.
    Boolean flag = 3;
    EXPECT_EQ(kErrParam, getBooleanFromSettingsDictionary(d, SettingsKey("int"), &flag));
    EXPECT_EQ(3, flag);
    // The preallocated read demands the exact size: the stored three bytes fit a request for 3,
    // while a request for 4 is refused rather than filled in part.
    UInt8 exact[3] = {}, wrong[4] = {};
    EXPECT_EQ(kErrNone, getBinaryDataPreallocFromSettingsDictionary(d, SettingsKey("data"), 3, exact));
    EXPECT_EQ(2, exact[1]);
    EXPECT_EQ(kErrParam, getBinaryDataPreallocFromSettingsDictionary(d, SettingsKey("data"), 4, wrong));
    Handle h = nullptr;
    // This variant sizes the result itself and returns a new handle, which the caller disposes of.
    ASSERT_EQ(kErrNone, getBinaryDataFromSettingsDictionary(d, SettingsKey("data"), &h));
    EXPECT_EQ(3, GetHandleSize(h));
    DisposeHandle(h);
    BKRelease(d);
}

// Writes a header and then damages one entry at a time, to show which entries the check looks at
// and how strictly.
TEST(SettingsDictionaryValues, Header) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
    ASSERT_EQ(kErrNone, addSettingDictionaryInfo(d, FourCC("MooV")));
    // The dictionary was empty before, so all five entries belong to the header.
    EXPECT_EQ(5, BKDictionaryGetCount(d));
    EXPECT_EQ(kErrNone, checkSettingDictionaryInfo(d, FourCC("MooV")));
    EXPECT_EQ(kErrParam, checkSettingDictionaryInfo(d, FourCC("mpg4")));
    // The type is matched by its first four characters and by case: "spitx" passes because it
    // begins with "spit", whereas "spi" is too short and "SPIT" differs in case.
    struct Case {
        const char* type;
        VYStatus expected;
    } cases[] = {{"spit", kErrNone}, {"spitx", kErrNone}, {"spi", kErrParam}, {"SPIT", kErrParam}, {"", kErrParam}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each row changes a new copy, so the type is the one entry that differs from a valid
        // header.
        BKMutableDictionaryRef copy = BKDictionaryCreateMutableCopy(nullptr, 0, d);
        BKStringRef type = BKStringCreateWithCString(nullptr, c.type, kBKStringEncodingUTF8);
        BKDictionarySetValue(copy, SettingsKey("Type"), type);
        EXPECT_EQ(c.expected, checkSettingDictionaryInfo(copy, FourCC("MooV")));
        BKRelease(type);
        BKRelease(copy);
    }
    BKMutableDictionaryRef other = BKDictionaryCreateMutableCopy(nullptr, 0, d);
    // Differs from the written identifier by the capital E alone, so this comparison is sensitive
    // to case too.
    BKStringRef id = BKStringCreateWithCString(nullptr, "com.brannick.vistrel.settings.Export", kBKStringEncodingUTF8);
    BKDictionarySetValue(other, SettingsKey("TypeIdentifier"), id);
    EXPECT_EQ(kErrParam, checkSettingDictionaryInfo(other, FourCC("MooV")));
    BKRelease(id);
    BKRelease(other);
    BKRelease(d);
}

TEST_F(SpitDictionary, TimeScaleAndClassicRate) {
    G(a)->movieTimeScale = 600;
    BKMutableDictionaryRef d = Dictionary(a);
    Float32 stored = 0;
    ASSERT_EQ(kErrNone, getFloatFromSettingsDictionary(d, SettingsKey("MovieTimeScale"), &stored));
    EXPECT_EQ(0.0091552734375f, stored);
    // The classic sound path at 44.1 kHz.
    BKDictionaryRef audio = Nested(d, "AudioSettings");
    ASSERT_NE(nullptr, audio);
    ASSERT_EQ(kErrNone, getFloatFromSettingsDictionary(audio, SettingsKey("AudioSampleRate"), &stored));
    EXPECT_EQ(44100.0f, stored);
    // The nested dictionary is read-only here, so both levels are copied, the inner copy is
    // changed, and it then replaces the original in the outer one.
    BKMutableDictionaryRef classic = BKDictionaryCreateMutableCopy(nullptr, 0, d);
    BKMutableDictionaryRef audioCopy = BKDictionaryCreateMutableCopy(nullptr, 0, audio);
    addBooleanToSettingsDictionary(audioCopy, SettingsKey("AudioEnableHighResolution"), false);
    BKDictionarySetValue(classic, SettingsKey("AudioSettings"), audioCopy);
    // A value other than 600 and 0, so the check below proves that the dictionary's time scale was
    // applied.
    G(b)->movieTimeScale = 5;
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, classic));
    EXPECT_EQ(600, G(b)->movieTimeScale);
    EXPECT_FALSE(G(b)->highResolutionAudio);
    ComponentInstance s = SoundConfiguration(G(b));
    UnsignedFixed rate = 0;
    ASSERT_EQ(kErrNone, SCGetInfo(s, FourCC("ssrt"), &rate));
    // 44100 << 16 is 0xAC440000. A signed Fixed ends just below 32768, so this rate has to be read
    // as an unsigned one.
    EXPECT_EQ(0xAC440000u, rate);
    CloseComponent(s);
    // Without a time scale the key is absent and reading sets 0.
    G(a)->movieTimeScale = 0;
    BKMutableDictionaryRef none = Dictionary(a);
    EXPECT_FALSE(BKDictionaryContainsKey(none, SettingsKey("MovieTimeScale")));
    // b still holds 600 from the dictionary before, so the 0 below means that a missing key resets
    // the time scale instead of leaving it alone.
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, none));
    EXPECT_EQ(0, G(b)->movieTimeScale);
    // The header is checked before anything changes.
    G(b)->movieTimeScale = 33;
    // The key helper serves as a source of string values here. The dictionary is otherwise one
    // that b has just accepted, so the changed target alone causes the refusal.
    BKDictionarySetValue(none, SettingsKey("Target"), SettingsKey("mpg4"));
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromDictionary(b, none));
    EXPECT_EQ(33, G(b)->movieTimeScale);
    // The nested audio dictionary is left out because it belongs to d; its copy has a reference of
    // its own and is released.
    for (auto* x : {d, classic, audioCopy, none}) BKRelease(x);
}

// Sends a little-endian format through the dictionary and checks each part of it in b's
// configuration, so a swap of byte order or a fall back to a classic codec would be caught.
TEST_F(SpitDictionary, LinearPCMStaysLinearPCM) {
    ChooseAudio(G(a), Pcm(44100, 2, 16, 0xC));  // signed integer, packed, little-endian
    BKMutableDictionaryRef d = Dictionary(a);
    BKDictionaryRef audio = Nested(d, "AudioSettings");
    OSType format = 0;
    ASSERT_EQ(kErrNone, getOSTypeFromSettingsDictionary(audio, SettingsKey("AudioCodecType"), &format));
    // High resolution PCM keeps 'lpcm' and carries its byte order in the flags. The classic path
    // writes a code such as 'twos' instead, as ReadByPlistlib shows.
    EXPECT_EQ(FourCC("lpcm"), format);
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, d));
    ComponentInstance c = SoundConfiguration(G(b));
    AudioStreamBasicDescription out{};
    ASSERT_EQ(kErrNone, VYGetComponentProperty(c, FourCC("scda"), FourCC("osbd"), sizeof(out), &out, nullptr));
    EXPECT_EQ(FourCC("lpcm"), out.mFormatID);
    // 0xC is the signed integer flag 4 plus the packed flag 8. The big-endian flag 2 is absent;
    // with it the value would be 0xE.
    EXPECT_EQ(0xCu, out.mFormatFlags);
    EXPECT_EQ(16u, out.mBitsPerChannel);
    EXPECT_EQ(2u, out.mChannelsPerFrame);
    EXPECT_EQ(44100.0, out.mSampleRate);
    CloseComponent(c);
    BKRelease(d);
}

// Builds a dictionary by hand with a channel count or a layout tag and checks the layout that b's
// sound configuration ends up with. The low 16 bits of these tags are the channel count: 0x650002
// is stereo and 0x640001 is mono.
TEST_F(SpitDictionary, AudioLayoutByChannelCount) {
    struct Case {
        SInt32 channels;
        SInt32 tag;
        AudioChannelLayoutTag expected;
    } cases[] = {
        {2, 0, 0x650002},
        {1, 0, 0x640001},
        {0, 0x640001, 0x640001},  // the tag decides the count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
        addSettingDictionaryInfo(d, FourCC("MooV"));
        BKMutableDictionaryRef audio = BKDictionaryCreateMutable(nullptr, 0);
        addOSTypeToSettingsDictionary(audio, SettingsKey("AudioCodecType"), FourCC("lpcm"));
        addIntegerToSettingsDictionary(audio, SettingsKey("AudioCodecTypeFlags"), 0xE);
        addFloatToSettingsDictionary(audio, SettingsKey("AudioSampleRate"), 22050);
        addIntegerToSettingsDictionary(audio, SettingsKey("AudioSampleSize"), 16);
        // Zero in a row means that the key is left out, so the third row gives a tag without any
        // count.
        if (c.channels) addIntegerToSettingsDictionary(audio, SettingsKey("AudioChannels"), c.channels);
        if (c.tag) addIntegerToSettingsDictionary(audio, SettingsKey("AudioChannelLayoutTag"), c.tag);
        insertDictionaryToSettingsDictionary(d, SettingsKey("AudioSettings"), audio);
        addOSTypeToSettingsDictionary(d, SettingsKey("SoundMode"), FourCC("enbl"));
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, d));
        EXPECT_TRUE(G(b)->exportSound);
        // The dictionary has no video part, and reading it turns video export off, although a new
        // exporter has it on.
        EXPECT_FALSE(G(b)->exportVideo);
        ComponentInstance s = SoundConfiguration(G(b));
        AudioChannelLayout layout{};
        ASSERT_EQ(kErrNone, VYGetComponentProperty(s, FourCC("scda"), FourCC("clay"), sizeof(layout), &layout, nullptr));
        EXPECT_EQ(c.expected, layout.mChannelLayoutTag);
        AudioStreamBasicDescription out{};
        VYGetComponentProperty(s, FourCC("scda"), FourCC("osbd"), sizeof(out), &out, nullptr);
        // The rate is checked along with the layout, so that applying one does not disturb the
        // other.
        EXPECT_EQ(22050.0, out.mSampleRate);
        CloseComponent(s);
        BKRelease(audio);
        BKRelease(d);
    }
}

// Changes the video part of a's dictionary and applies it to b, which already holds JPEG settings,
// to show which values a partial dictionary replaces and which it leaves.
TEST_F(SpitDictionary, VideoKeys) {
    BKMutableDictionaryRef d = Dictionary(a);
    BKMutableDictionaryRef video = BKDictionaryCreateMutableCopy(nullptr, 0, Nested(d, "VideoSettings"));
    // Written in the order of the key table: the codec first, the size last.
    OSType codec = 0;
    ASSERT_EQ(kErrNone, getOSTypeFromSettingsDictionary(video, SettingsKey("VideoCodecType"), &codec));
    // The effect settings are written even though no filter was chosen, while the track width is
    // left out as long as no size is set.
    ASSERT_TRUE(BKDictionaryContainsKey(video, SettingsKey("EffectSettings")));
    EXPECT_FALSE(BKDictionaryContainsKey(video, SettingsKey("TrackWidth")));
    BKDictionaryRemoveValue(video, SettingsKey("VideoCodecType"));
    // A manufacturer without a codec type: the maker must be applied to the codec that b already
    // has.
    BKDictionarySetValue(video, SettingsKey("VideoCodecManufacturer"), SettingsKey("acme"));
    addFixedToSettingsDictionary(video, SettingsKey("TrackWidth"), 320 << 16);
    BKDictionarySetValue(d, SettingsKey("VideoSettings"), video);
    // The exporter b holds JPEG settings: without a codec type the configuration keeps them.
    {
        ComponentInstance v = VideoConfiguration(G(b));
        SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 24, 0x200};
        ASSERT_EQ(kErrNone, SCSetInfo(v, kSCSpatialSettingsType, &spatial));
        Handle state = nullptr;
        ASSERT_EQ(kErrNone, SCGetInfo(v, kSCSettingsStateType, &state));
        // The exporter takes over the state handle, so it is not disposed of here.
        G(b)->videoSettings = state;
        CloseComponent(v);
    }
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, d));
    EXPECT_EQ(320 << 16, G(b)->trackWidth);
    // The dictionary gives a width but no height, and the height stays at 0 instead of being
    // derived from the width.
    EXPECT_EQ(0, G(b)->trackHeight);
    ComponentInstance v = VideoConfiguration(G(b));
    SCSpatialSettings spatial{};
    ASSERT_EQ(kErrNone, SCGetInfo(v, kSCSpatialSettingsType, &spatial));
    EXPECT_EQ(FourCC("jpeg"), spatial.codecType);
    OSType maker = 0;
    ASSERT_EQ(kErrNone, SCGetInfo(v, kSCCodecManufacturerType, &maker));
    EXPECT_EQ(FourCC("acme"), maker);  // the stored maker, not the bundle's
    SInt32 width = 0;
    ASSERT_EQ(kErrNone, VYGetComponentProperty(v, FourCC("scdv"), FourCC("iwdt"), 4, &width, nullptr));
    // The width also reaches the compression configuration, there as a whole number of pixels:
    // 320, against 320 << 16 in the exporter's own field.
    EXPECT_EQ(320, width);
    CloseComponent(v);
    BKRelease(video);
    BKRelease(d);
}

// Both values are chosen so that b can get them only from the dictionary's save options, and the
// order in which those are read matters for the first.
TEST_F(SpitDictionary, SaveOptions) {
    G(a)->internetFormat = 2;
    G(a)->saveForInternet = false;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&G(a)->hinterSettings));
    // One small atom is enough to make the container worth saving.
    VYInsertChild(G(a)->hinterSettings, 0, FourCC("hinf"), 1, 0, 2, "ok", nullptr);
    BKMutableDictionaryRef d = Dictionary(a);
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, d));
    // 'InternetFormat' is read after the hinter settings, which would make it 3.
    EXPECT_EQ(2, G(b)->internetFormat);
    EXPECT_FALSE(G(b)->saveForInternet);
    ASSERT_NE(nullptr, G(b)->hinterSettings);
    // Compares the sizes of the two containers, not their contents.
    EXPECT_EQ(GetHandleSize(G(a)->hinterSettings), GetHandleSize(G(b)->hinterSettings));
    BKRelease(d);
}

// Has an independent parser read the XML, so a mistake shared by the writer and the reader here
// cannot hide. The script prints one line per group of keys, and the checks below take the lines
// in that order.
TEST_F(SpitDictionary, ReadByPlistlib) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    G(a)->movieTimeScale = 600;
    G(a)->trackWidth = 320 << 16;
    G(a)->videoSettings = FullVideoSettings();
    BKMutableDictionaryRef d = Dictionary(a);
    const std::string tag = std::to_string(getpid());  // ctest and other trees run beside this one
    const std::string path = testing::TempDir() + "spit_settings_" + tag + ".plist";
    {
        // The enclosing block closes the stream, so the whole file is written before Python opens
        // it.
        std::ofstream out(path, std::ios::binary);
        out << Xml(d);
    }
    // Type names and lengths are printed next to values because the encoding matters: a real shows
    // up as float, an integer as int. A missing key raises an error, which ends the script with a
    // nonzero status.
    const std::string script =
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "v=d['VideoSettings'];a=d['AudioSettings'];s=d['SaveOptions']\n"
        "def t(x): return type(x).__name__\n"
        "print(d['TypeIdentifier'],d['Type'],d['Target'],d['Version'],d['Name'])\n"
        "print(d['VideoMode'],d['AudioMode'],repr(d['MovieTimeScale']),t(d['MovieTimeScale']))\n"
        "print(t(v['VideoCodecType']),len(v['VideoCodecType']),t(v['VideoColorDepth']),t(v['VideoFrameRate']),"
        "t(v['AllowTranscode']),t(v['EffectSettings']),len(v['VideoCleanAperture']),len(v['VideoPixelAspectRatio']),"
        "repr(v['TrackWidth']))\n"
        "print(a['AudioCodecType'],repr(a['AudioSampleRate']),a['AudioSampleSize'],a['AudioChannels'])\n"
        "print(s['SaveForInternet'],repr(s['InternetFormat']))\n"
        "print(v['VideoCleanAperture'].hex(),v['VideoPixelAspectRatio'].hex(),v['VideoScalingMode'],"
        "v['VideoDeinterlaceSource'],v['VideoUseCodecEnforcedDimensions'],v['VideoCodecType'])\n";
    const std::string scriptPath = testing::TempDir() + "spit_plist_" + tag + ".py";
    {
        std::ofstream out(scriptPath);
        out << script;
    }
    const std::string command = "python3 " + scriptPath + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    // Zero means that the script ran to its end; the output has been read completely before the
    // pipe is closed.
    EXPECT_EQ(0, pclose(pipe));
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ("com.brannick.vistrel.settings.export spit MooV 1.0 Most Recent Settings", line);
    std::getline(lines, line);
    EXPECT_EQ("enbl enbl 0.0091552734375 float", line);
    std::getline(lines, line);
    // The lengths are the clean aperture's eight 32-bit numbers and the aspect ratio's two. The
    // width of 320 << 16 is written as 320.0.
    EXPECT_EQ("str 4 int float bool dict 32 8 320.0", line);
    std::getline(lines, line);
    EXPECT_EQ("twos 44100.0 16 2", line);
    std::getline(lines, line);
    // The internet format is stored as a Fixed as well: 1 / 65536 is 1.52587890625e-05.
    EXPECT_EQ("True 1.52587890625e-05", line);
    std::getline(lines, line);
    EXPECT_EQ("000002c000000001000001e00000000100000000000000010000000000000001 0000000a0000000b lett True True jpeg",
              line);
    std::remove(path.c_str());
    std::remove(scriptPath.c_str());
    BKRelease(d);
}

// A dictionary with a valid header is accepted even when its entries are damaged: the call
// succeeds, the bad entries are passed over and the fields they would have filled stay empty.
TEST_F(SpitDictionary, HostileDictionaries) {
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromDictionary(b, nullptr));
    EXPECT_EQ(kErrParam, MovieExportGetSettingsAsDictionary(b, nullptr));
    // Values of the wrong kinds, damaged bytes and impossible layouts: applied as far as they go.
    BKMutableDictionaryRef d = Dictionary(a);
    BKMutableDictionaryRef video = BKDictionaryCreateMutableCopy(nullptr, 0, Nested(d, "VideoSettings"));
    BKMutableDictionaryRef audio = BKDictionaryCreateMutable(nullptr, 0);
    BKMutableDictionaryRef save = BKDictionaryCreateMutable(nullptr, 0);
    BKMutableDictionaryRef effects = BKDictionaryCreateMutable(nullptr, 0);
    // Thirteen bytes that form no valid atom container, used for the filter, the hinter settings
    // and the codec settings.
    const UInt8 junk[13] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    addBinaryDataAndSizeToSettingsDictionary(effects, SettingsKey("VideoFilterSettings"), junk, sizeof(junk));
    BKDictionarySetValue(video, SettingsKey("EffectSettings"), effects);
    BKDictionarySetValue(video, SettingsKey("VideoCleanAperture"), SettingsKey("not data"));
    // Seven bytes, one short of the two 32-bit numbers that an aspect ratio takes.
    addBinaryDataAndSizeToSettingsDictionary(video, SettingsKey("VideoPixelAspectRatio"), junk, 7);
    addOSTypeToSettingsDictionary(audio, SettingsKey("AudioCodecType"), FourCC("lpcm"));
    addIntegerToSettingsDictionary(audio, SettingsKey("AudioCodecTypeFlags"), 0xE);
    addIntegerToSettingsDictionary(audio, SettingsKey("AudioChannels"), 2);
    addIntegerToSettingsDictionary(audio, SettingsKey("AudioSampleSize"), 16);
    // Far beyond what a Fixed rate can hold, so reading has to cope with a rate that does not
    // convert.
    addFloatToSettingsDictionary(audio, SettingsKey("AudioSampleRate"), 1e30f);
    // These twelve bytes are just the header of a channel layout: tag, bitmap and a count of
    // 0x7FFFFFFF descriptions, with none following. Trusting the count would read far past the
    // data.
    UInt8 layout[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF};  // descriptions it does not hold
    addBinaryDataAndSizeToSettingsDictionary(audio, SettingsKey("AudioChannelLayout"), layout, sizeof(layout));
    addBinaryDataAndSizeToSettingsDictionary(audio, SettingsKey("AudioCodecSpecificSettingsArray"), junk, sizeof(junk));
    addBinaryDataAndSizeToSettingsDictionary(save, SettingsKey("HinterSettings"), junk, sizeof(junk));
    BKDictionarySetValue(d, SettingsKey("VideoSettings"), video);
    BKDictionarySetValue(d, SettingsKey("AudioSettings"), audio);
    BKDictionarySetValue(d, SettingsKey("SaveOptions"), save);
    // The string "600" where a real is expected. It is not parsed as a number, so the time scale
    // ends at 0, as if the key were missing.
    BKDictionarySetValue(d, SettingsKey("MovieTimeScale"), SettingsKey("600"));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, d));
    // Neither the filter nor the hinter settings take the junk bytes, so later users of these
    // fields see null and not a damaged container.
    EXPECT_EQ(nullptr, G(b)->videoFilter);
    EXPECT_EQ(nullptr, G(b)->hinterSettings);
    EXPECT_EQ(0, G(b)->movieTimeScale);
    EXPECT_EQ(0u, G(b)->pixelAspectRatio[0]);
    for (auto* x : {d, video, audio, save, effects}) BKRelease(x);
    // XML that is no property list, or not a dictionary.
    EXPECT_EQ(nullptr, FromXml("<plist version=\"1.0\"><dict><key>Type</key>"));
    EXPECT_EQ(nullptr, FromXml("<plist version=\"1.0\"><array/></plist>"));
}

}  // namespace
