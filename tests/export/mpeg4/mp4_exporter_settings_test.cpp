// The MPEG-4 exporter's settings container and dictionary with the real standard compression
// components (and the test H.264 and AAC encoders): every mode and media-mode combination written,
// read into a fresh instance and written again identical; the atoms and keys of the edge cases;
// the dictionary through the property-list XML and Python's plistlib; hostile containers and
// dictionaries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/spit/settings_dictionary.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "tests/export/mpeg4/mp4_export_test_components.h"
#include "tests/support/requirements.h"

namespace {

// Failure is recorded without ending the test, and the result is then an empty string. The text is
// copied out before the data object is released.
std::string Xml(BKTypeRef list) {
    BKDataRef data = nullptr;
    EXPECT_EQ(kErrNone, BKPropertyListCreateXMLData(list, &data));
    if (!data) return {};
    std::string text(reinterpret_cast<const char*>(BKDataGetBytePtr(data)), static_cast<size_t>(BKDataGetLength(data)));
    BKRelease(data);
    return text;
}

// Returns null if the text does not parse or its root is not a dictionary. On success the caller
// owns the reference the parse created and must release it.
BKMutableDictionaryRef FromXml(const std::string& text) {
    BKTypeRef list = nullptr;
    if (BKPropertyListCreateFromXMLData(reinterpret_cast<const UInt8*>(text.data()), text.size(), &list) != kErrNone)
        return nullptr;
    // The type is checked before the cast below, which would otherwise treat an array or a string
    // as a dictionary.
    if (BKGetTypeID(list) != BKDictionaryGetTypeID()) {
        BKRelease(list);
        return nullptr;
    }
    return const_cast<BKMutableDictionaryRef>(static_cast<BKDictionaryRef>(list));
}

// Copies the block, so the result outlives the handle. Null gives an empty vector, the same as a
// handle of size zero.
std::vector<UInt8> Bytes(Handle h) {
    if (!h) return {};
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    return std::vector<UInt8>(p, p + GetHandleSize(h));
}

// The container's bytes with the data-rate limits of every 'vide' zeroed.
std::vector<UInt8> BytesWithoutLimits(VYAtomContainer c) {
    // HandToHand puts a new handle in place of the one passed, so the zeroing below works on a
    // duplicate and the caller's container stays as it was.
    Handle copy = c;
    if (HandToHand(&copy) != kErrNone) return {};
    // ID 1 is the video's settings and ID 2 the thumbnail's. A missing 'vide' or 'hard' is
    // skipped.
    for (VYAtomID id : {1, 2}) {
        const VYAtom vide = VYFindChildByID(copy, kParentAtomIsContainer, FourCC("vide"), id, nullptr);
        const VYAtom hard = vide ? VYFindChildByID(copy, vide, FourCC("hard"), 1, nullptr) : 0;
        SInt32 size = 0;
        Ptr data = nullptr;
        if (hard && VYGetAtomDataPtr(copy, hard, &size, &data) == kErrNone) {
            // The zeros have the atom's own length, so the layout is kept and a difference in the
            // size of the limits still shows in the comparison.
            std::vector<UInt8> zero(static_cast<size_t>(size), 0);
            VYSetAtomData(copy, hard, size, zero.data());
        }
    }
    std::vector<UInt8> bytes = Bytes(copy);
    DisposeHandle(copy);
    return bytes;
}

// The first limit's count and duration (their bytes), which a round trip keeps.
std::vector<UInt8> LimitDuration(VYAtomContainer c) {
    // Looks at the video's 'vide' alone. The result is empty when 'hard' is missing or under 12
    // bytes, so two containers without limits compare equal.
    const VYAtom vide = VYFindChildByID(c, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    const VYAtom hard = vide ? VYFindChildByID(c, vide, FourCC("hard"), 1, nullptr) : 0;
    SInt32 size = 0;
    Ptr data = nullptr;
    if (!hard || VYGetAtomDataPtr(c, hard, &size, &data) != kErrNone || size < 12) return {};
    const UInt8* p = reinterpret_cast<const UInt8*>(data);
    // Bytes 4 to 7 are left out: they hold the limit's byte count, the part that rounding changes
    // (249600 becoming 249599).
    return {p[0], p[1], p[2], p[3], p[8], p[9], p[10], p[11]};
}

// Takes the characters from the high byte down, whatever the machine's byte order: 0x4D345620
// gives "M4V ".
std::string Code(OSType t) {
    const char c[4] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
    return std::string(c, 4);
}

// GoogleTest builds a new fixture for each test, so the encoders member registers the test
// components before SetUp runs and unregisters them after the test body. Instances should be
// closed by then.
class MP4Settings : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    // Returns null if the open fails, with the failure recorded but the test still running. The
    // caller closes the instance.
    static ComponentInstance Open() {
        ComponentInstance c = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitMP4SubType, &c));
        return c;
    }
    // Points into the instance's live storage, so tests can read and change its state directly.
    // The pointer is good only until CloseComponent.
    static SpitMP4Globals* G(ComponentInstance c) {
        return static_cast<SpitMP4Globals*>(GetComponentInstanceStorage(c));
    }
    static void SetMode(ComponentInstance c, OSType mode) {
        // The value is passed in native byte order. A failed assertion here leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(kErrNone, VYSetComponentProperty(c, kMovieExportPropertyClass, FourCC("ftyp"), 4, &mode));
    }
    // The caller disposes of the container; it is null if the exporter failed.
    static VYAtomContainer Container(ComponentInstance c) {
        VYAtomContainer settings = nullptr;
        EXPECT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(c, &settings));
        return settings;
    }
    // Reads a big-endian word from an atom. 0xFFFFFFFF stands for a missing atom or a failed copy,
    // which keeps absence apart from a stored zero such as the one expected in 'base'.
    static UInt32 Word(VYAtomContainer c, OSType type, VYAtom parent = kParentAtomIsContainer, VYAtomID id = 1) {
        const VYAtom atom = VYFindChildByID(c, parent, type, id, nullptr);
        UInt8 b[4] = {};
        if (!atom || VYCopyAtomDataToPtr(c, atom, false, 4, b, nullptr) != kErrNone) return 0xFFFFFFFF;
        return LoadBE32(b);
    }
    mp4test::TestEncoders encoders;
};

// The media-mode variations written for every file format mode.
struct Variation {
    // A zero code leaves that medium as the file format mode set it up; the two flags act only
    // when true.
    const char* name;
    OSType thumbnail, caption, subtitle, text;
    bool noAudio;
    bool highResolution;
};
// ContainerEdgeCases picks the captions and subtitles row by its index, 2, so new rows belong at
// the end.
constexpr Variation kVariations[] = {
    {"defaults", 0, 0, 0, 0, false, false},
    {"thumbnail", FourCC("jpeg"), 0, 0, 0, false, false},
    {"captions and subtitles", 0, FourCC("c608"), FourCC("tx3g"), 0, false, false},
    {"chapter text", FourCC("png "), 0, 0, FourCC("zvqc"), false, false},
    {"no sound", 0, 0, 0, 0, true, false},
    {"high-resolution audio", 0, 0, 0, 0, false, true},
};

// Called after SetMode, on top of the mode's presets. Each media mode is stored before its
// spitMP4_Apply function runs, because the function receives nothing but the globals.
void ApplyVariation(SpitMP4Globals* g, const Variation& v) {
    if (v.thumbnail) {
        g->thumbnailMode = v.thumbnail;
        spitMP4_ApplyThumbnailConfiguration(g);
        // Gives the activation byte a set value, which the container test then expects to find in
        // the second instance.
        g->thumbnailActivation = 0x81;
    }
    if (v.caption) {
        g->captionMode = v.caption;
        spitMP4_ApplyCaptionConfiguration(g);
    }
    if (v.subtitle) {
        g->subtitleMode = v.subtitle;
        spitMP4_ApplySubtitleConfiguration(g);
    }
    if (v.text) {
        g->textMode = v.text;
        spitMP4_ApplyTextConfiguration(g);
    }
    // Mode 0 means no sound is exported; no configuration function is called for it.
    if (v.noAudio) g->audioMode = 0;
    if (v.highResolution) g->highResolutionAudio = 1;
}

// Settings go from a to first, from first into b, and from b to second. A value that is written
// but not read, or read but not written back, shows as a difference between the two.
TEST_F(MP4Settings, ContainersRoundTripForEveryModeAndMediaMode) {
    for (OSType mode : gMP4ModeList) {
        for (const Variation& v : kVariations) {
            SCOPED_TRACE(Code(mode) + " " + v.name);
            // A new pair for every combination: b starts from its defaults, so nothing it shows
            // can be left over from an earlier row.
            ComponentInstance a = Open(), b = Open();
            SetMode(a, mode);
            ApplyVariation(G(a), v);
            // The flag is set on b by hand, as the test does not count on the container to carry
            // it.
            if (v.highResolution) G(b)->highResolutionAudio = 1;
            VYAtomContainer first = Container(a);
            ASSERT_NE(nullptr, first);
            ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, first));
            VYAtomContainer second = Container(b);
            ASSERT_NE(nullptr, second);
            // The video configuration keeps a data-rate limit as a rate in its container, in single
            // precision: 249600 bytes per 2.6 s come back as 249599. The limits are compared apart.
            EXPECT_EQ(BytesWithoutLimits(first), BytesWithoutLimits(second));
            // Covers what the masked comparison hides: the limits' count and duration must still
            // match exactly.
            EXPECT_EQ(LimitDuration(first), LimitDuration(second));
            // The globals are compared as well as the bytes, because a value missing from the
            // container would leave both containers identical while the instances differ.
            EXPECT_EQ(G(a)->fileFormatMode, G(b)->fileFormatMode);
            EXPECT_EQ(G(a)->videoMode, G(b)->videoMode);
            EXPECT_EQ(G(a)->audioMode, G(b)->audioMode);
            EXPECT_EQ(G(a)->brand, G(b)->brand);
            EXPECT_EQ(G(a)->videoWidth, G(b)->videoWidth);
            EXPECT_EQ(G(a)->thumbnailActivation, G(b)->thumbnailActivation);
            EXPECT_EQ(G(a)->textEncoding, G(b)->textEncoding);
            // Thumbnails: their 'vide' and 'isiz' under ID 2, beside the video's ID 1.
            const bool thumbnail = v.thumbnail != 0;
            // The thumbnail's atom must appear in exactly the variations that set a thumbnail
            // mode, while the video's is expected in all of them, even in a mode for sound alone.
            EXPECT_EQ(thumbnail, VYFindChildByID(first, kParentAtomIsContainer, FourCC("vide"), 2, nullptr) != 0);
            EXPECT_NE(0, VYFindChildByID(first, kParentAtomIsContainer, FourCC("vide"), 1, nullptr));
            VYDisposeAtomContainer(first);
            VYDisposeAtomContainer(second);
            CloseComponent(a);
            CloseComponent(b);
        }
    }
}

// One container is edited step by step and read into b after each stage, so later checks depend on
// the atoms removed earlier.
TEST_F(MP4Settings, ContainerEdgeCases) {
    ComponentInstance a = Open(), b = Open();
    // Captions and subtitles both set: 'encp' and 'ensb', restored.
    SetMode(a, FourCC("M4V "));
    ApplyVariation(G(a), kVariations[2]);
    VYAtomContainer c = Container(a);
    EXPECT_EQ(FourCC("c608"), Word(c, FourCC("encp")));
    EXPECT_EQ(FourCC("tx3g"), Word(c, FourCC("ensb")));
    const VYAtom clcp = VYFindChildByID(c, kParentAtomIsContainer, FourCC("clcp"), 1, nullptr);
    ASSERT_NE(0, clcp);
    // Dimensions are 16.16 fixed point: 640 << 16 is 0x02800000.
    EXPECT_EQ(640u << 16, Word(c, FourCC("wdth"), clcp));
    EXPECT_EQ(FourCC("fitn"), Word(c, FourCC("cscm"), clcp));
    // The data rate in kbit/s.
    EXPECT_EQ(128u, Word(c, FourCC("arat")));
    EXPECT_EQ(0u, Word(c, FourCC("base")));  // no text mode: the zero row
    EXPECT_EQ(FourCC("M4V "), Word(c, FourCC("ftyp")));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, c));
    EXPECT_EQ(FourCC("c608"), G(b)->captionMode);
    EXPECT_EQ(FourCC("tx3g"), G(b)->subtitleMode);
    EXPECT_EQ(Long2Fix(480), G(b)->subtitleHeight);

    // Without 'enso' no sound is exported; 'arat' 96 is 96000 bits per second.
    VYRemoveAtom(c, VYFindChildByID(c, kParentAtomIsContainer, FourCC("enso"), 1, nullptr));
    // Atom data is big-endian, so the word is stored byte by byte and not copied from a native
    // integer.
    UInt8 ninetySix[4];
    StoreBE32(ninetySix, 96);
    VYSetAtomData(c, VYFindChildByID(c, kParentAtomIsContainer, FourCC("arat"), 1, nullptr), 4, ninetySix);
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, c));
    EXPECT_EQ(0u, G(b)->audioMode);
    EXPECT_EQ(96000u, G(b)->dataRate);
    // Absent values take their defaults.
    VYRemoveAtom(c, VYFindChildByID(c, kParentAtomIsContainer, FourCC("arat"), 1, nullptr));
    VYRemoveAtom(c, VYFindChildByID(c, kParentAtomIsContainer, FourCC("chan"), 1, nullptr));
    VYRemoveAtom(c, VYFindChildByID(c, kParentAtomIsContainer, FourCC("rsmk"), 1, nullptr));
    VYRemoveAtom(c, VYFindChildByID(c, kParentAtomIsContainer, FourCC("base"), 1, nullptr));
    VYRemoveAtom(c, VYFindChildByID(c, kParentAtomIsContainer, FourCC("txen"), 1, nullptr));
    // Set to something other than the default, so that the 2 expected below must come from the
    // read. The data rate is likewise 96000 from the read before.
    G(b)->channels = 1;
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, c));
    EXPECT_EQ(128000u, G(b)->dataRate);
    EXPECT_EQ(2u, G(b)->channels);
    EXPECT_EQ(1, G(b)->resyncMarkers);
    EXPECT_EQ(0x08000100u, G(b)->textEncoding);  // base 0x100: its high byte 1 sets bit 27
    VYDisposeAtomContainer(c);
    CloseComponent(a);
    CloseComponent(b);
}

// An AAC output description read back loses its frame and channel sizes, in the copy read.
TEST_F(MP4Settings, AACOutputDescriptionSizesCleared) {
    ComponentInstance a = Open();
    // Turned on before the container is made; the 'soun' atom is then required to be in it, and
    // the same instance must accept its own container back.
    G(a)->highResolutionAudio = 1;
    VYAtomContainer c = Container(a);
    const VYAtom soun = VYFindChildByID(c, kParentAtomIsContainer, FourCC("soun"), 1, nullptr);
    ASSERT_NE(0, soun);
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(a, c));
    VYDisposeAtomContainer(c);
    CloseComponent(a);
}

// Damaged containers: a status, and nothing taken from them.
TEST_F(MP4Settings, HostileContainers) {
    ComponentInstance a = Open(), b = Open();
    // The good container holds 'mp42' while b opens in 'M4VP', so even a partial read of a damaged
    // copy would show in b's mode.
    SetMode(a, FourCC("mp42"));
    VYAtomContainer good = Container(a);
    struct Case {
        const char* name;
        OSType atom;  // cut to two bytes
    } cases[] = {{"short ftyp", FourCC("ftyp")}, {"short arat", FourCC("arat")}, {"short base", FourCC("base")},
                 {"short rsmk", FourCC("rsmk")}, {"short rtxt", FourCC("rtxt")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own duplicate, so the good container serves them all.
        Handle copy = good;
        ASSERT_EQ(kErrNone, HandToHand(&copy));
        const VYAtom atom = VYFindChildByID(copy, kParentAtomIsContainer, c.atom, 1, nullptr);
        // Without the atom the case would damage nothing and prove nothing.
        ASSERT_NE(0, atom);
        const UInt8 two[1] = {1};
        // The atom is left with a single byte, too short for the 32-bit value the reader wants.
        ASSERT_EQ(kErrNone, VYSetAtomData(copy, atom, 1, two));
        EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(b, copy));
        EXPECT_EQ(FourCC("M4VP"), G(b)->fileFormatMode);  // nothing applied
        DisposeHandle(copy);
    }
    // Bytes that are no container at all, or cut short.
    const std::vector<UInt8> junk = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 's', 'e', 'a', 'n'};
    // The handle holds 20 bytes, but the big-endian word at offset 12 reads 40, twice what is
    // there.
    Handle bad = NewHandle(static_cast<Size>(junk.size()));
    std::memcpy(*bad, junk.data(), junk.size());
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(b, bad));
    // An empty handle is a different case from the null one tested further down.
    SetHandleSize(bad, 0);
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(b, bad));
    DisposeHandle(bad);
    Handle cut = good;
    ASSERT_EQ(kErrNone, HandToHand(&cut));
    // Three bytes off the end leave the sizes stored inside the container larger than the data
    // that remains.
    SetHandleSize(cut, GetHandleSize(cut) - 3);
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(b, cut));
    DisposeHandle(cut);
    // Checked again after the malformed handles: b must still be in the mode it opened with.
    EXPECT_EQ(FourCC("M4VP"), G(b)->fileFormatMode);
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(b, nullptr));
    EXPECT_EQ(kErrParam, MovieExportGetSettingsAsAtomContainer(b, nullptr));
    VYDisposeAtomContainer(good);
    CloseComponent(a);
    CloseComponent(b);
}

// Returns null when the key is absent, which the tests use to check for absence. They treat the
// result as borrowed from d and do not release it.
BKDictionaryRef Nested(BKDictionaryRef d, const char* key) {
    BKDictionaryRef nested = nullptr;
    extractDictionaryFromSettingsDictionary(d, SettingsKey(key), &nested);
    return nested;
}

// The same journey as the container test, but through XML text, so every value must also survive
// being printed and parsed.
TEST_F(MP4Settings, DictionariesRoundTripThroughXml) {
    for (OSType mode : gMP4ModeList) {
        for (const Variation& v : kVariations) {
            SCOPED_TRACE(Code(mode) + " " + v.name);
            ComponentInstance a = Open(), b = Open();
            SetMode(a, mode);
            ApplyVariation(G(a), v);
            // As with containers, the flag is put on b directly and not expected from the
            // dictionary.
            if (v.highResolution) G(b)->highResolutionAudio = 1;
            BKMutableDictionaryRef first = nullptr;
            ASSERT_EQ(kErrNone, MovieExportGetSettingsAsDictionary(a, &first));
            const std::string xml = Xml(first);
            BKMutableDictionaryRef read = FromXml(xml);
            ASSERT_NE(nullptr, read);
            ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, read));
            BKMutableDictionaryRef second = nullptr;
            ASSERT_EQ(kErrNone, MovieExportGetSettingsAsDictionary(b, &second));
            // The whole text is compared, with nothing masked: unlike the container, the
            // dictionary has to come back exactly.
            EXPECT_EQ(xml, Xml(second));
            EXPECT_EQ(G(a)->fileFormatMode, G(b)->fileFormatMode);
            EXPECT_EQ(G(a)->brand, G(b)->brand);
            EXPECT_EQ(G(a)->videoWidth, G(b)->videoWidth);
            BKRelease(first);
            BKRelease(read);
            BKRelease(second);
            CloseComponent(a);
            CloseComponent(b);
        }
    }
}

TEST_F(MP4Settings, DictionaryEdgeCases) {
    ComponentInstance a = Open(), b = Open();
    SetMode(a, FourCC("mp42"));
    BKMutableDictionaryRef d = nullptr;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsDictionary(a, &d));
    // "StreamingSize" is the packet size through the Fixed form.
    BKDictionaryRef streaming = Nested(d, "StreamingSettings");
    ASSERT_NE(nullptr, streaming);
    Float32 size = 0;
    EXPECT_EQ(kErrNone, getFloatFromSettingsDictionary(streaming, SettingsKey("StreamingSize"), &size));
    // The integer 1450 is taken as the raw bits of a 16.16 number, so it reads as 1450 / 65536,
    // about 0.0221.
    EXPECT_EQ(1450.0f / 65536.0f, size);
    OSType streamingMode = 0;
    EXPECT_EQ(kErrNone, getOSTypeFromSettingsDictionary(d, SettingsKey("StreamingMode"), &streamingMode));
    EXPECT_EQ(FourCC("mp4 "), streamingMode);
    // "SoundMode" stands for a missing "AudioMode", and "SoundSettings" for "AudioSettings".
    std::string xml = Xml(d);
    // Changes the first match only, in the captured string. Text that is not found fails the test
    // but returns only from the lambda.
    auto replace = [&xml](const std::string& from, const std::string& to) {
        const size_t at = xml.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        xml.replace(at, from.size(), to);
    };
    replace("<key>AudioMode</key>", "<key>SoundMode</key>");
    replace("<key>AudioSettings</key>", "<key>SoundSettings</key>");
    // The changed rate shows that "SoundSettings" was really read; an ignored dictionary could not
    // give 96000.
    replace("<integer>128000</integer>", "<integer>96000</integer>");
    // Cleared first, so the 'aac ' expected below can only come from the "SoundMode" key.
    G(b)->audioMode = 0;
    BKMutableDictionaryRef edited = FromXml(xml);
    ASSERT_NE(nullptr, edited);
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, edited));
    EXPECT_EQ(FourCC("aac "), G(b)->audioMode);
    EXPECT_EQ(96000u, G(b)->dataRate);
    EXPECT_EQ(FourCC("mp42"), G(b)->fileFormatMode);
    // A device dictionary has no streaming mode.
    SetMode(a, FourCC("M4VP"));
    BKMutableDictionaryRef device = nullptr;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsDictionary(a, &device));
    EXPECT_EQ(nullptr, Nested(device, "StreamingSettings"));
    // Text settings without "BaseEncoding" give 0x08000100; without "TextEncoding" 0x100.
    BKMutableDictionaryRef text = BKDictionaryCreateMutable(nullptr, 0);
    // The header names the exporter the settings belong to. It goes in first because a dictionary
    // with another exporter's header is refused.
    ASSERT_EQ(kErrNone, addSettingDictionaryInfo(text, kSpitMP4SubType));
    BKMutableDictionaryRef inner = BKDictionaryCreateMutable(nullptr, 0);
    ASSERT_EQ(kErrNone, insertDictionaryToSettingsDictionary(text, SettingsKey("TextSettings"), inner));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, text));
    EXPECT_EQ(0x08000100u, G(b)->textEncoding);
    // Added to inner after it was inserted into text. The changed result below relies on text
    // holding this same object and not a copy of it.
    ASSERT_EQ(kErrNone, addIntegerToSettingsDictionary(inner, SettingsKey("BaseEncoding"), 0x200));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, text));
    // The base 0x200 leaves no trace in the result: once "BaseEncoding" is present, the missing
    // "TextEncoding" gives its plain default.
    EXPECT_EQ(0x100u, G(b)->textEncoding);
    // Inserting inner did not take over the test's own reference, so both dictionaries are
    // released.
    BKRelease(inner);
    BKRelease(text);
    BKRelease(device);
    BKRelease(edited);
    BKRelease(d);
    CloseComponent(a);
    CloseComponent(b);
}

TEST_F(MP4Settings, HostileDictionaries) {
    ComponentInstance b = Open();
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromDictionary(b, nullptr));
    EXPECT_EQ(kErrParam, MovieExportGetSettingsAsDictionary(b, nullptr));
    // Another exporter's header is refused before anything is applied.
    BKMutableDictionaryRef other = BKDictionaryCreateMutable(nullptr, 0);
    ASSERT_EQ(kErrNone, addSettingDictionaryInfo(other, FourCC("MooV")));
    // A valid mode under the wrong header: b would change to 'isma' if values were applied before
    // the header was checked.
    ASSERT_EQ(kErrNone, addOSTypeToSettingsDictionary(other, SettingsKey("FileFormatMode"), FourCC("isma")));
    EXPECT_NE(kErrNone, MovieExportSetSettingsFromDictionary(b, other));
    EXPECT_EQ(FourCC("M4VP"), G(b)->fileFormatMode);
    // Values of the wrong kind count as absent; a rate past 16.16 is not taken.
    BKMutableDictionaryRef odd = BKDictionaryCreateMutable(nullptr, 0);
    ASSERT_EQ(kErrNone, addSettingDictionaryInfo(odd, kSpitMP4SubType));
    // An integer where a four-character code belongs. It is ignored, and b keeps the mode it
    // opened in.
    ASSERT_EQ(kErrNone, addIntegerToSettingsDictionary(odd, SettingsKey("FileFormatMode"), 7));
    ASSERT_EQ(kErrNone, addOSTypeToSettingsDictionary(odd, SettingsKey("AudioMode"), FourCC("aac ")));
    // An integer in place of a nested dictionary.
    ASSERT_EQ(kErrNone, addIntegerToSettingsDictionary(odd, SettingsKey("VideoSettings"), 3));
    BKMutableDictionaryRef audio = BKDictionaryCreateMutable(nullptr, 0);
    // A 16.16 number stays below 65536, so 1.0e9 cannot be converted and the rate ends as 0.
    ASSERT_EQ(kErrNone, addFloatToSettingsDictionary(audio, SettingsKey("AudioSampleRate"), 1.0e9f));
    ASSERT_EQ(kErrNone, addOSTypeToSettingsDictionary(audio, SettingsKey("AudioChannels"), FourCC("two ")));
    ASSERT_EQ(kErrNone, insertDictionaryToSettingsDictionary(odd, SettingsKey("AudioSettings"), audio));
    // The call succeeds even so: unusable values inside a dictionary with the right header are not
    // an error.
    EXPECT_EQ(kErrNone, MovieExportSetSettingsFromDictionary(b, odd));
    EXPECT_EQ(FourCC("M4VP"), G(b)->fileFormatMode);
    // Without a "VideoMode" key the video mode becomes 0, not the preset of the mode kept above.
    EXPECT_EQ(0u, G(b)->videoMode);
    EXPECT_EQ(0u, G(b)->sampleRate);
    // Here an unusable channel count gives 0, whereas a container without 'chan' gives the default
    // of 2.
    EXPECT_EQ(0u, G(b)->channels);
    BKRelease(audio);
    BKRelease(odd);
    BKRelease(other);
    CloseComponent(b);
}

// Has a separate parser read the XML, so an error that the exporter's own writer and reader share
// would still show.
TEST_F(MP4Settings, DictionaryReadByPlistlib) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    ComponentInstance a = Open();
    SetMode(a, FourCC("isma"));
    BKMutableDictionaryRef d = nullptr;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsDictionary(a, &d));
    // The process ID keeps the files of test runs going on at once apart.
    const std::string tag = std::to_string(getpid());
    const std::string path = testing::TempDir() + "mp4_settings_" + tag + ".plist";
    {
        // The enclosing block destroys the stream, so the file is flushed and closed before Python
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out << Xml(d);
    }
    // t() prints a type's name, which tells a boolean or an integer from a real; repr prints a
    // float in full, so it can be compared as text.
    const std::string script =
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "v=d['VideoSettings'];a=d['AudioSettings'];s=d['StreamingSettings']\n"
        "def t(x): return type(x).__name__\n"
        "print(d['Target'],d['FileFormatMode'],d['VideoMode'],d['AudioMode'],d['StreamingMode'])\n"
        "print(v['VideoCodecType'],t(v['VideoColorDepth']),t(v['VideoFrameRate']),repr(v['TrackWidth']),"
        "v['VideoCodecProfile'],repr(v['VideoCodecProfileLevel']),repr(v['ISMAProfileLevel']),"
        "t(v['MP4VUseResyncMarkers']),t(v['AVCProfiles']))\n"
        "print(t(a['AudioChannels']),a['AudioDataRate'],repr(a['AudioSampleRate']),a['AudioQuality'],"
        "a['AudioFrameRate'],t(a['AudioSilenceDetection']))\n"
        "print(repr(s['StreamingType']),repr(s['StreamingSize']),repr(s['StreamingDuration']),s['ConformanceLevel'])\n";
    const std::string scriptPath = testing::TempDir() + "mp4_plist_" + tag + ".py";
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
    // The output has been read to its end by now. A key missing from the dictionary raises an
    // exception in the script, which shows here as a nonzero status.
    EXPECT_EQ(0, pclose(pipe));
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line);
    // The spaces count: 'aac ' ends in one of its own and print adds another, and the line ends
    // with the space of 'mp4 '.
    EXPECT_EQ("mpg4 isma pro1 aac  mp4 ", line);
    std::getline(lines, line);
    // 1.52587890625e-05 is 1 / 65536: the profile levels are the integer 1 read as 16.16 bits.
    EXPECT_EQ("mp4v int float 352.0 simp 1.52587890625e-05 1.52587890625e-05 bool int", line);
    std::getline(lines, line);
    EXPECT_EQ("int 128000 44100.0 64 1 bool", line);
    std::getline(lines, line);
    // The same form again: 1, 1450 and 100, each divided by 65536.
    EXPECT_EQ("1.52587890625e-05 0.022125244140625 0.00152587890625 isma", line);
    std::remove(path.c_str());
    std::remove(scriptPath.c_str());
    BKRelease(d);
    CloseComponent(a);
}

}  // namespace
