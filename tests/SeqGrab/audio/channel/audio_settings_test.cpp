// The audio channel's settings: the two saved forms, a round trip of every setting to a fresh channel and
// through the grabber, the record device found by name, and saved forms that are short or hostile (each
// fails and leaves the previous settings in force).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/movies/movies.h"
#include "tests/SeqGrab/audio/channel/audio_channel_fixture.h"

namespace {

constexpr OSType kAudo = kSGAudioPropClassChannel;
constexpr OSType kAudr = kSGAudioPropClassRecordDevice;
constexpr OSType kAudp = kSGAudioPropClassPreviewDevice;

// Copies out one item's bytes; index counts from 1. A missing item gives an empty vector, the same
// as an item without contents, so callers compare against exact bytes.
std::vector<UInt8> Item(UserData ud, OSType type, SInt32 index = 1) {
    Handle h = NewHandle(0);
    std::vector<UInt8> out;
    if (GetUserData(ud, h, type, index) == kErrNone)
        out.assign(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return out;
}
// A nested list is stored as the flattened bytes of another list. This parses them into a separate
// UserData, which the caller disposes, or returns null if the item is missing.
UserData List(UserData ud, OSType type) {
    Handle h = NewHandle(0);
    UserData list = nullptr;
    if (GetUserData(ud, h, type, 1) == kErrNone) {
        EXPECT_EQ(NewUserDataFromHandle(h, &list), kErrNone);
    }
    DisposeHandle(h);
    return list;
}
// Leaves exactly one item of the type, or none when bytes is null. It removes index 1 repeatedly
// because the later items move down. ASSERT needs a function returning void, which is why the
// helpers with results use EXPECT instead.
void Replace(UserData ud, OSType type, const std::vector<UInt8>* bytes) {
    while (CountUserDataType(ud, type) > 0) ASSERT_EQ(RemoveUserData(ud, type, 1), kErrNone);
    if (!bytes) return;
    Handle h = nullptr;
    ASSERT_EQ(PtrToHand(bytes->data(), &h, static_cast<Size>(bytes->size())), kErrNone);
    ASSERT_EQ(AddUserData(ud, h, type), kErrNone);
    DisposeHandle(h);
}
// The inverse of List: the bytes it returns can be stored as a nested item, or compared to check
// two lists for the same items in the same order.
std::vector<UInt8> Flatten(UserData list) {
    Handle h = NewHandle(0);
    EXPECT_EQ(PutUserDataIntoHandle(list, h), kErrNone);
    std::vector<UInt8> out(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return out;
}
// Changes item `type` of the nested list `listType` (null: removes it).
void ReplaceNested(UserData settings, OSType listType, OSType type, const std::vector<UInt8>* bytes) {
    // List returns a copy, so editing it does not touch the settings. The edited copy has to be
    // flattened and put back in place of the old item.
    UserData list = List(settings, listType);
    ASSERT_NE(list, nullptr);
    Replace(list, type, bytes);
    const std::vector<UInt8> flat = Flatten(list);
    DisposeUserData(list);
    Replace(settings, listType, &flat);
}
// Asks for the type after the last one seen, starting from 0 and ending at 0. A type held several
// times appears once.
std::vector<OSType> Types(UserData ud) {
    std::vector<OSType> types;
    for (OSType t = GetNextUserDataType(ud, 0); t; t = GetNextUserDataType(ud, t)) types.push_back(t);
    return types;
}
std::string Text(BKStringRef s) {
    char buf[256] = {};
    if (s) BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingUTF8);
    return buf;
}
// Builds the stored form of a string: the mark FE FF, then each unit high byte first. u"MicB"
// becomes ten bytes: FE FF 00 4D 00 69 00 63 00 42.
std::vector<UInt8> Utf16(const std::u16string& s, bool bom = true) {
    std::vector<UInt8> b;
    if (bom) b = {0xFE, 0xFF};
    for (char16_t ch : s) {
        b.push_back(static_cast<UInt8>(ch >> 8));
        b.push_back(static_cast<UInt8>(ch));
    }
    return b;
}

// A format as the settings store it.
std::vector<UInt8> BigEndian(const AudioStreamBasicDescription& f) {
    // Eight bytes of sample rate and eight words of four bytes make 40.
    std::vector<UInt8> b(40);
    // The double's bit pattern is moved into an integer so that it can be stored high byte first:
    // 44100.0 is 0x40E5888000000000.
    UInt64 rate;
    std::memcpy(&rate, &f.mSampleRate, 8);
    StoreBE64(b.data(), rate);
    const UInt32 words[] = {f.mFormatID,      f.mFormatFlags,     f.mBytesPerPacket, f.mFramesPerPacket,
                            f.mBytesPerFrame, f.mChannelsPerFrame, f.mBitsPerChannel, f.mReserved};
    for (int i = 0; i < 8; ++i) StoreBE32(b.data() + 8 + 4 * i, words[i]);
    return b;
}

// Turns a code back into its four characters for the trace messages: 0x66726D74 gives "frmt".
std::string Code(OSType t) {
    return {static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8), static_cast<char>(t)};
}

class AudioSettings : public AudioChannelFixture {
  protected:
    // Gives "?" when the get fails, so a failure cannot pass for a device with an empty UID. The
    // get hands over a reference, released once the text is copied.
    std::string UID(SGChannel c, OSType cls) {
        BKStringRef s = nullptr;
        if (Get(c, cls, FourCC("uid "), &s) != kErrNone) return "?";
        std::string t = Text(s);
        BKRelease(s);
        return t;
    }
    // Reads a property as raw bytes, so that settings of different types can share one comparison.
    // An empty result means the get failed; a value has to fit in 1024 bytes.
    static std::vector<UInt8> Value(SGChannel c, OSType cls, OSType id) {
        std::vector<UInt8> v(1024);
        ByteCount used = 0;
        if (VYGetComponentProperty(c, cls, id, v.size(), v.data(), &used) != kErrNone) return {};
        v.resize(used);
        return v;
    }
    // The caller disposes the list. It is the form with 'vers' at its top level, which the tests
    // below edit in place.
    UserData Settings(SGChannel c) {
        UserData ud = nullptr;
        EXPECT_EQ(Get(c, kAudo, FourCC("setu"), &ud), kErrNone);
        return ud;
    }
    // A channel with every setting away from its defaults, its record device "MicB".
    SGChannel Configured() {
        SGChannel c = NewAudio();
        if (!c) return nullptr;
        BKStringRef micB = BKStringCreateWithCString(nullptr, "MicB", kBKStringEncodingUTF8);
        EXPECT_EQ(Set(c, kAudr, FourCC("uid "), micB), kErrNone);
        BKRelease(micB);
        EXPECT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(44100, 2, 24, 0xE)), kErrNone);
        // Crosses the two channels, so a map lost on the way and reset to the plain order {0, 1}
        // would be noticed.
        const SInt32 map[2] = {1, 0};
        EXPECT_EQ(VYSetComponentProperty(c, kAudr, FourCC("cmap"), sizeof map, map), kErrNone);
        AudioChannelLayout layout{};
        layout.mChannelLayoutTag = kSonorelChannelLayoutTag_Stereo;
        // The tag says it all, so only the header is passed, without channel descriptions.
        EXPECT_EQ(VYSetComponentProperty(c, kAudo, FourCC("clay"), kSonorelChannelLayoutHeaderSize, &layout), kErrNone);
        EXPECT_EQ(Set(c, kAudo, FourCC("mgan"), 0.25f), kErrNone);
        const Float32 gains[2] = {0.5f, 0.75f};
        EXPECT_EQ(VYSetComponentProperty(c, kAudo, FourCC("cgan"), sizeof gains, gains), kErrNone);
        EXPECT_EQ(Set(c, kAudo, FourCC("lmet"), UInt8{1}), kErrNone);
        EXPECT_EQ(Set(c, kAudr, FourCC("lmet"), UInt8{1}), kErrNone);
        BKStringRef entry = BKStringCreateWithCString(nullptr, "quality=high", kBKStringEncodingUTF8);
        BKTypeRef values[] = {entry};
        BKArrayRef codec = BKArrayCreate(nullptr, values, 1);
        EXPECT_EQ(Set(c, kAudo, FourCC("cdst"), codec), kErrNone);
        BKRelease(codec);
        BKRelease(entry);
        // Usage 3 is recording (1) together with previewing (2).
        EXPECT_EQ(SGSetChannelUsage(c, 3), kErrNone);
        EXPECT_EQ(SGSetChannelPlayFlags(c, 0x40), kErrNone);
        return c;
    }
    void AddDevices() {
        // A fresh channel starts on MicA, while Configured picks MicB, which has another rate.
        // Settings that really were applied therefore show up as a change of device.
        AddMic("MicA", 2, 48000);
        AddMic("MicB", 2, 44100);
        speaker = VYAudioAddDevice("Speaker", 48000);
        ASSERT_NE(speaker, 0u);
        ASSERT_EQ(VYAudioSetDefaultOutputDevice(speaker), kErrNone);
    }
    SonorelDeviceID speaker = 0;
};

// Every value the settings carry, read back from a channel.
struct Setting {
    OSType cls, id;
};
// These are compared byte for byte, so only properties holding plain data belong here. A reference
// such as 'uid ' would compare pointers; the tests check the UID and the codec settings by their
// text instead.
const Setting kCarried[] = {
    {kAudr, FourCC("frmt")}, {kAudr, FourCC("cmap")}, {kAudr, FourCC("lmet")}, {kAudr, FourCC("mgan")},
    {kAudo, FourCC("frmt")}, {kAudo, FourCC("clay")}, {kAudo, FourCC("mgan")}, {kAudo, FourCC("cgan")},
    {kAudo, FourCC("lmet")}, {kAudp, FourCC("mgan")},
};

// Checks the exact stored bytes as well as the item order, since a saved form has to stay readable
// later. The second half opens the wrapped form level by level.
TEST_F(AudioSettings, TheTwoFormsHoldTheItemsInOrder) {
    AddDevices();
    SGChannel c = Configured();
    ASSERT_NE(c, nullptr);
    // Flag bit 31: the settings alone.
    UserData alone = nullptr;
    ASSERT_EQ(SGPanelGetSettings(c, c, &alone, static_cast<int32_t>(0x80000000u)), kErrNone);
    EXPECT_EQ(Types(alone), (std::vector<OSType>{FourCC("vers"), FourCC("use "), FourCC("plyf"), FourCC("audr"),
                                                FourCC("audp"), FourCC("audo")}));
    EXPECT_EQ(Item(alone, FourCC("vers")), (std::vector<UInt8>{0, 3, 0, 0}));
    EXPECT_EQ(Item(alone, FourCC("use ")), (std::vector<UInt8>{0, 0, 0, 3}));
    EXPECT_EQ(Item(alone, FourCC("plyf")), (std::vector<UInt8>{0, 0, 0, 0x40}));
    UserData record = List(alone, kAudr);
    ASSERT_NE(record, nullptr);
    // A virtual microphone has no layout to read while idle.
    EXPECT_EQ(Types(record), (std::vector<OSType>{FourCC("uid "), FourCC("name"), FourCC("frmt"), FourCC("inpt"),
                                                 FourCC("cmap"), FourCC("mgan"), FourCC("cgan"), FourCC("lmet")}));
    // Strings are stored as UTF-16 with a leading mark, not as the UTF-8 they were created from.
    EXPECT_EQ(Item(record, FourCC("uid ")), Utf16(u"MicB"));
    // The map {1, 0} as two big-endian words.
    EXPECT_EQ(Item(record, FourCC("cmap")), (std::vector<UInt8>{0, 0, 0, 1, 0, 0, 0, 0}));
    DisposeUserData(record);
    UserData out = List(alone, kAudo);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Types(out), (std::vector<OSType>{FourCC("clay"), FourCC("cdst"), FourCC("frmt"), FourCC("mgan"),
                                              FourCC("cgan"), FourCC("lmet")}));
    // The output format, big-endian field by field.
    EXPECT_EQ(Item(out, FourCC("frmt")), BigEndian(PCMFormat(44100, 2, 24, 0xE)));
    EXPECT_EQ(Item(out, FourCC("mgan")), (std::vector<UInt8>{0x3E, 0x80, 0, 0}));  // 0.25f
    // The codec settings are stored as XML property list text, so the test looks for the entry's
    // element and does not depend on the rest of the document.
    const std::vector<UInt8> xml = Item(out, FourCC("cdst"));
    EXPECT_NE(std::string(xml.begin(), xml.end()).find("<string>quality=high</string>"), std::string::npos);
    DisposeUserData(out);
    DisposeUserData(alone);

    // Without it: 'use ', 'plyf' and 'ctom' holding the channel's description and the settings.
    UserData full = nullptr;
    ASSERT_EQ(SGPanelGetSettings(c, c, &full, 0), kErrNone);
    EXPECT_EQ(Types(full), (std::vector<OSType>{FourCC("use "), FourCC("plyf"), FourCC("ctom")}));
    UserData atom = List(full, FourCC("ctom"));
    ASSERT_NE(atom, nullptr);
    // The first two words name the kind of channel. The classic sound settings further down carry
    // 'soun' where this one has 'audi'.
    const std::vector<UInt8> d = Item(atom, FourCC("cdsc"));
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(LoadBE32(d.data()), FourCC("sgch"));
    EXPECT_EQ(LoadBE32(d.data() + 4), FourCC("audi"));
    UserData inner = List(atom, FourCC("cset"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(Item(inner, FourCC("vers")), (std::vector<UInt8>{0, 3, 0, 0}));
    // 'cset' holds the plain form, so its list starts with 'vers' level items and does not wrap
    // another 'ctom' inside.
    EXPECT_EQ(CountUserDataType(inner, FourCC("ctom")), 0);
    DisposeUserData(inner);
    DisposeUserData(atom);
    DisposeUserData(full);
}

// Saves from a configured channel, loads into a fresh one, then saves that again. The last step
// also covers items that kCarried does not name.
TEST_F(AudioSettings, EverySettingComesBackOnAFreshChannelInBothForms) {
    AddDevices();
    SGChannel from = Configured();
    ASSERT_NE(from, nullptr);
    // Configured leaves the preview gain alone, so it is given a value here for the 'audp' row of
    // kCarried to carry.
    ASSERT_EQ(Set(from, kAudp, FourCC("mgan"), 0.5f), kErrNone);
    for (int32_t flags : {static_cast<int32_t>(0x80000000u), 0}) {
        SCOPED_TRACE(flags);
        UserData saved = nullptr;
        ASSERT_EQ(SGPanelGetSettings(from, from, &saved, flags), kErrNone);
        SGChannel to = NewAudio();
        ASSERT_NE(to, nullptr);
        // The precondition for the check after loading: had the channel begun on MicB, finding it
        // there would prove nothing.
        ASSERT_EQ(UID(to, kAudr), "MicA");
        // The flags are 0 for either form, so the call has to tell the two apart by what the list
        // holds.
        ASSERT_EQ(SGPanelSetSettings(to, to, saved, 0), kErrNone);
        EXPECT_EQ(UID(to, kAudr), "MicB");
        EXPECT_EQ(UID(to, kAudp), UID(from, kAudp));
        for (const Setting& s : kCarried) {
            SCOPED_TRACE(Code(s.cls) + " " + Code(s.id));
            const std::vector<UInt8> want = Value(from, s.cls, s.id);
            // Two failed gets would both give empty bytes and compare equal; this rules that out.
            EXPECT_FALSE(want.empty());
            EXPECT_EQ(Value(to, s.cls, s.id), want);
        }
        int32_t usage = 0, play = 0;
        EXPECT_EQ(SGGetChannelUsage(to, &usage), kErrNone);
        EXPECT_EQ(SGGetChannelPlayFlags(to, &play), kErrNone);
        EXPECT_EQ(usage, 3);
        EXPECT_EQ(play, 0x40);
        BKArrayRef codec = nullptr;
        ASSERT_EQ(Get(to, kAudo, FourCC("cdst"), &codec), kErrNone);
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(BKArrayGetCount(codec), 1);
        EXPECT_EQ(Text(static_cast<BKStringRef>(BKArrayGetValueAtIndex(codec, 0))), "quality=high");
        BKRelease(codec);
        // The saved form of the new channel is the old one's.
        UserData again = nullptr;
        ASSERT_EQ(SGPanelGetSettings(to, to, &again, static_cast<int32_t>(0x80000000u)), kErrNone);
        UserData first = nullptr;
        ASSERT_EQ(SGPanelGetSettings(from, from, &first, static_cast<int32_t>(0x80000000u)), kErrNone);
        // Flattened bytes show a difference in any item or in their order.
        EXPECT_EQ(Flatten(again), Flatten(first));
        DisposeUserData(again);
        DisposeUserData(first);
        DisposeUserData(saved);
    }
}

// The play-through point lives in the bits of 0x78. The saved value 0x01 has none of them, so
// loading adds 0x10 and keeps the rest: 0x01 | 0x10 is 0x11.
TEST_F(AudioSettings, PlayFlagsWithoutASourceGetTheDefaultOne) {
    AddDevices();
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    UserData saved = Settings(c);
    ASSERT_NE(saved, nullptr);
    const std::vector<UInt8> plain = {0, 0, 0, 0x01};
    Replace(saved, FourCC("plyf"), &plain);
    ASSERT_EQ(Set(c, kAudo, FourCC("setu"), saved), kErrNone);
    int32_t play = 0;
    EXPECT_EQ(SGGetChannelPlayFlags(c, &play), kErrNone);
    EXPECT_EQ(play, 0x11);
    // Flag bit 0: nothing is applied.
    const std::vector<UInt8> other = {0, 0, 0, 0x20};
    Replace(saved, FourCC("plyf"), &other);
    // The call reports success even though the 0x20 in the list is not taken over.
    EXPECT_EQ(SGPanelSetSettings(c, c, saved, 1), kErrNone);
    EXPECT_EQ(SGGetChannelPlayFlags(c, &play), kErrNone);
    EXPECT_EQ(play, 0x11);
    DisposeUserData(saved);
}

TEST_F(AudioSettings, ARecordUIDThatMatchesNoDeviceFallsBackToTheName) {
    AddDevices();
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    UserData saved = Settings(c);
    ASSERT_NE(saved, nullptr);
    const std::vector<UInt8> uid = Utf16(u"GoneMic"), name = Utf16(u"MicB");
    // Only the name can lead to MicB now, because no device has this UID.
    ReplaceNested(saved, kAudr, FourCC("uid "), &uid);
    ReplaceNested(saved, kAudr, FourCC("name"), &name);
    // The format saved was MicA's 48 kHz; the record format of MicB's is what the channel asks for.
    ReplaceNested(saved, kAudr, FourCC("frmt"), nullptr);
    ASSERT_EQ(Set(c, kAudo, FourCC("setu"), saved), kErrNone);
    EXPECT_EQ(UID(c, kAudr), "MicB");
    // Neither the UID nor the name: the UID's failure, and the device stays.
    const std::vector<UInt8> nobody = Utf16(u"Nobody");
    // The list still holds the unknown UID from above, so both ways of finding the device fail.
    ReplaceNested(saved, kAudr, FourCC("name"), &nobody);
    EXPECT_NE(Set(c, kAudo, FourCC("setu"), saved), kErrNone);
    // The channel was moved to MicB by the load before. Staying there shows that a failed load
    // does not fall back to the default device, MicA.
    EXPECT_EQ(UID(c, kAudr), "MicB");
    DisposeUserData(saved);
}

// Saved forms that are short or hostile: each fails with its status and the channel keeps its settings.
struct Broken {
    const char* what;
    // Damages one thing in an otherwise valid list, so that the status can be put down to that one
    // defect.
    std::function<void(UserData)> spoil;
    VYStatus status;  // 0: any failure
};

// Applies each damaged list to the same channel and compares every carried value with a snapshot
// taken before the first. Loading has to be all or nothing: items read before the bad one must not
// stay in force.
TEST_F(AudioSettings, AShortOrHostileFormFailsAndLeavesThePreviousSettings) {
    AddDevices();
    const auto bytes = [](std::initializer_list<UInt8> b) { return std::vector<UInt8>(b); };
    // The returned function runs long after this one has returned, so it captures the codes and
    // bytes by value. A reference would point to arguments that no longer exist.
    const auto nested = [](OSType list, OSType item, std::vector<UInt8> b) {
        return [=](UserData ud) { ReplaceNested(ud, list, item, &b); };
    };
    const auto without = [](OSType list, OSType item) {
        return [=](UserData ud) { ReplaceNested(ud, list, item, nullptr); };
    };
    // The sizes suit a planar 16-bit format, two bytes for each channel's frame, so this case
    // meets the rule on what a movie can store and not a mismatch in the numbers.
    AudioStreamBasicDescription planar = PCMFormat(48000, 2, 16, 0xE | kSonorelFormatFlagIsNonInterleaved);
    planar.mBytesPerFrame = planar.mBytesPerPacket = 2;
    // A 12-byte header and room for one 20-byte description. The count at offset 8 claims 1000,
    // which would need 12 + 1000 * 20 = 20,012 bytes, so a reader trusting it would run far past
    // these 32.
    std::vector<UInt8> bigLayout(12 + 20, 0);
    StoreBE32(bigLayout.data() + 8, 1000);  // 1000 descriptions in the room of one
    // Well-formed XML, but its root is a dictionary where the codec settings need an array.
    const std::string dictionary = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>\n";
    const std::vector<Broken> cases = {
        {"output without a format", without(kAudo, FourCC("frmt")), kErrUserDataItemNotFound},
        {"output format of 39 bytes", nested(kAudo, FourCC("frmt"), std::vector<UInt8>(39, 0)), kErrParam},
        {"output format of 41 bytes", nested(kAudo, FourCC("frmt"), std::vector<UInt8>(41, 0)), kErrParam},
        {"output format no movie stores", nested(kAudo, FourCC("frmt"), BigEndian(planar)), kErrFormatUnsupported},
        {"layout cut inside its header", nested(kAudo, FourCC("clay"), bytes({0, 0x65, 0, 2, 0, 0})), kErrParam},
        {"layout claiming 1000 descriptions", nested(kAudo, FourCC("clay"), bigLayout), kErrParam},
        {"map of a part entry", nested(kAudr, FourCC("cmap"), bytes({0, 0, 0, 1, 0, 0})), kErrParam},
        {"gain of two bytes", nested(kAudo, FourCC("mgan"), bytes({0x3F, 0x80})), kErrParam},
        {"channel gains of a part entry", nested(kAudo, FourCC("cgan"), bytes({0x3F, 0x80, 0, 0, 0})), kErrParam},
        {"metering of four bytes", nested(kAudo, FourCC("lmet"), bytes({0, 0, 0, 1})), kErrParam},
        {"record metering missing", without(kAudr, FourCC("lmet")), kErrUserDataItemNotFound},
        {"codec settings not XML", nested(kAudo, FourCC("cdst"), bytes({'<', 'p', 'l', 'i', 's', 't'})), kErrParam},
        {"codec settings not an array",
         nested(kAudo, FourCC("cdst"), std::vector<UInt8>(dictionary.begin(), dictionary.end())), kErrParam},
        {"record UID of an odd byte count and no name",
         [&](UserData ud) {
             // The mark followed by half a unit: three bytes cannot be whole UTF-16 units.
             const std::vector<UInt8> odd = {0xFE, 0xFF, 0};
             ReplaceNested(ud, kAudr, FourCC("uid "), &odd);
             // The name goes too, since otherwise the search by name could still find the device
             // and hide the UID's own status.
             ReplaceNested(ud, kAudr, FourCC("name"), nullptr);
         },
         -4960},
        {"record list cut short",
         [](UserData ud) {
             // Seven bytes go from the end of the flattened list, so it breaks off before its
             // contents are complete. Only failure is required here, as the case is not tied to
             // one status.
             std::vector<UInt8> cut = Item(ud, kAudr);
             cut.resize(cut.size() - 7);
             Replace(ud, kAudr, &cut);
         },
         0},
        {"no record list", [](UserData ud) { Replace(ud, kAudr, nullptr); }, kErrUserDataItemNotFound},
        {"no output list", [](UserData ud) { Replace(ud, kAudo, nullptr); }, kErrUserDataItemNotFound},
        {"neither the version nor a channel atom", [](UserData ud) { Replace(ud, FourCC("vers"), nullptr); },
         kErrUserDataItemNotFound},
        {"usage of two bytes", [](UserData ud) {
             // The usage is a four-byte item, so two bytes have to be refused and not widened.
             const std::vector<UInt8> two = {0, 1};
             Replace(ud, FourCC("use "), &two);
         }, kErrParam},
    };
    // The lists come from a channel that differs from the one under test in device, format, gain
    // and usage, so a setting that slipped through would be seen.
    SGChannel source = Configured();
    ASSERT_NE(source, nullptr);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    // Flags 0xC differ from the source's 0xE in the big-endian bit, besides the other rate,
    // channel count and sample size.
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(48000, 1, 16, 0xC)), kErrNone);
    ASSERT_EQ(Set(c, kAudo, FourCC("mgan"), 0.125f), kErrNone);
    ASSERT_EQ(SGSetChannelUsage(c, 1), kErrNone);
    // Taken once, before all the cases, so a change left behind by one case also shows in those
    // after it.
    std::vector<std::vector<UInt8>> before;
    for (const Setting& s : kCarried) before.push_back(Value(c, s.cls, s.id));
    for (const Broken& b : cases) {
        SCOPED_TRACE(b.what);
        // A fresh list for each case, because spoil changes it in place.
        UserData saved = Settings(source);
        ASSERT_NE(saved, nullptr);
        b.spoil(saved);
        const VYStatus err = Set(c, kAudo, FourCC("setu"), saved);
        if (b.status)
            EXPECT_EQ(err, b.status);
        else
            EXPECT_NE(err, kErrNone);
        DisposeUserData(saved);
        // The source names MicB, which exists, so a load that switched device before failing would
        // show here.
        EXPECT_EQ(UID(c, kAudr), "MicA");
        for (size_t i = 0; i < std::size(kCarried); ++i) EXPECT_EQ(Value(c, kCarried[i].cls, kCarried[i].id), before[i]);
        int32_t usage = 0;
        EXPECT_EQ(SGGetChannelUsage(c, &usage), kErrNone);
        // The saved usage is 3; a load that failed late must not have set it.
        EXPECT_EQ(usage, 1);
    }
    // Still a working channel.
    EXPECT_EQ(SGPrepare(c, false, true), kErrNone);
    EXPECT_EQ(SGRelease(c), kErrNone);
}

// Tests the two string helpers directly on an empty list, without a channel: null arguments, a
// round trip, both byte orders, and failed reads.
TEST_F(AudioSettings, StringItems) {
    UserData ud = nullptr;
    ASSERT_EQ(NewUserData(&ud), kErrNone);
    BKStringRef s = nullptr;
    EXPECT_EQ(SGAudioChannelCopyBKStringFromUserData(nullptr, FourCC("name"), 1, &s), kErrParam);
    EXPECT_EQ(SGAudioChannelCopyBKStringFromUserData(ud, FourCC("name"), 1, nullptr), kErrParam);
    // A null string counts as nothing to store: no error and no item. A null list is accepted on
    // adding as well, but refused on reading.
    EXPECT_EQ(SGAudioChannelAddBKStringToUserData(nullptr, ud, FourCC("name"), 1), kErrNone);
    EXPECT_EQ(CountUserDataType(ud, FourCC("name")), 0);
    // Five UTF-16 units for four characters: D83C DFB5 is the surrogate pair for U+1F3B5, and both
    // halves have to survive the trip.
    const UniChar chars[] = {'M', 0x00E9, 0x4E2D, 0xD83C, 0xDFB5};  // beyond Latin and the BMP
    BKStringRef name = BKStringCreateWithCharacters(nullptr, chars, 5);
    EXPECT_EQ(SGAudioChannelAddBKStringToUserData(name, nullptr, FourCC("name"), 1), kErrNone);
    ASSERT_EQ(SGAudioChannelAddBKStringToUserData(name, ud, FourCC("name"), 1), kErrNone);
    EXPECT_EQ(Item(ud, FourCC("name")),
              (std::vector<UInt8>{0xFE, 0xFF, 0, 'M', 0, 0xE9, 0x4E, 0x2D, 0xD8, 0x3C, 0xDF, 0xB5}));
    ASSERT_EQ(SGAudioChannelCopyBKStringFromUserData(ud, FourCC("name"), 1, &s), kErrNone);
    EXPECT_EQ(BKStringCompare(s, name, 0), kBKCompareEqualTo);
    BKRelease(s);
    BKRelease(name);
    // A little-endian mark is read as such; an item that is no UTF-16 gives -4960; a missing one -2026.
    Replace(ud, FourCC("leut"), nullptr);
    // FF FE announces low byte first, so 'O' is stored as 4F 00.
    const std::vector<UInt8> le = {0xFF, 0xFE, 'O', 0, 'k', 0};
    Replace(ud, FourCC("leut"), &le);
    ASSERT_EQ(SGAudioChannelCopyBKStringFromUserData(ud, FourCC("leut"), 1, &s), kErrNone);
    EXPECT_EQ(Text(s), "Ok");
    BKRelease(s);
    const std::vector<UInt8> odd = {0xFE, 0xFF, 0};
    Replace(ud, FourCC("odd "), &odd);
    EXPECT_EQ(SGAudioChannelCopyBKStringFromUserData(ud, FourCC("odd "), 1, &s), -4960);
    // Before the failed call s still held the string released above, so null here shows that the
    // call clears its result on failure and leaves the caller no stale reference.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(SGAudioChannelCopyBKStringFromUserData(ud, FourCC("none"), 1, &s), kErrUserDataItemNotFound);
    DisposeUserData(ud);
}

// The same round trip through the grabber's calls, which take the grabber and the channel, instead
// of the channel's own. The list is disposed before the comparison, so the channel must not depend
// on it.
TEST_F(AudioSettings, TheGrabbersChannelSettingsCarryTheChannelsOwn) {
    AddDevices();
    SGChannel from = Configured();
    ASSERT_NE(from, nullptr);
    UserData saved = nullptr;
    ASSERT_EQ(SGGetChannelSettings(grabber, from, &saved, 0), kErrNone);
    SGChannel to = NewAudio();
    ASSERT_NE(to, nullptr);
    ASSERT_EQ(SGSetChannelSettings(grabber, to, saved, 0), kErrNone);
    DisposeUserData(saved);
    EXPECT_EQ(UID(to, kAudr), "MicB");
    for (const Setting& s : kCarried) EXPECT_EQ(Value(to, s.cls, s.id), Value(from, s.cls, s.id));
}

}  // namespace

namespace {

// Settings as the classic sound channel keeps them, in the panel form with its description.
struct ClassicSettings {
    // Pairs of item type and raw bytes, already in stored byte order.
    std::vector<std::pair<OSType, std::vector<UInt8>>> items;
    // For each panel, its subtype and the items of its own settings list.
    std::vector<std::pair<OSType, std::vector<std::pair<OSType, std::vector<UInt8>>>>> panels;
};
// Replace drops earlier items of the same type, so a type given twice keeps only its last value.
// Repeated items have to be added by hand, as Classic does for 'ptom'. The caller disposes the
// list.
UserData MakeList(const std::vector<std::pair<OSType, std::vector<UInt8>>>& items) {
    UserData ud = nullptr;
    EXPECT_EQ(NewUserData(&ud), kErrNone);
    for (const auto& [type, bytes] : items) Replace(ud, type, &bytes);
    return ud;
}
// Sixteen bytes as four big-endian words, the last left zero.
std::vector<UInt8> Description(OSType type, OSType sub) {
    std::vector<UInt8> d(16, 0);
    StoreBE32(d.data(), type);
    StoreBE32(d.data() + 4, sub);
    StoreBE32(d.data() + 8, FourCC("brnk"));
    return d;
}
// Builds from the inside out, since a list can only be nested once it is flattened: panel items go
// into 'pset', each panel into a 'ptom', those beside the channel's items into 'cset', and that
// into 'ctom'. The intermediate lists are disposed here; the caller disposes the result.
UserData Classic(const ClassicSettings& s) {
    UserData set = MakeList(s.items);
    for (const auto& [sub, items] : s.panels) {
        UserData pset = MakeList(items);
        UserData panel = MakeList({{FourCC("pdsc"), Description(FourCC("sgpn"), sub)}, {FourCC("pset"), Flatten(pset)}});
        Handle h = nullptr;
        const std::vector<UInt8> flat = Flatten(panel);
        EXPECT_EQ(PtrToHand(flat.data(), &h, static_cast<Size>(flat.size())), kErrNone);
        // Added directly and not with Replace, because a set holds one 'ptom' for each panel and
        // Replace would leave only the last.
        EXPECT_EQ(AddUserData(set, h, FourCC("ptom")), kErrNone);
        DisposeHandle(h);
        DisposeUserData(panel);
        DisposeUserData(pset);
    }
    UserData atom = MakeList({{FourCC("cdsc"), Description(FourCC("sgch"), FourCC("soun"))}, {FourCC("cset"), Flatten(set)}});
    UserData full = MakeList({{FourCC("use "), {0, 0, 0, 1}}, {FourCC("plyf"), {0, 0, 0, 0}}, {FourCC("ctom"), Flatten(atom)}});
    DisposeUserData(atom);
    DisposeUserData(set);
    return full;
}
// The low bytes of v, high byte first: BE(0x0080, 2) gives 00 80.
std::vector<UInt8> BE(UInt32 v, int bytes = 4) {
    std::vector<UInt8> b;
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<UInt8>(v >> (8 * i)));
    return b;
}

// The classic items have to be translated: the device by name, the rate, channels and sample size
// from 'samp', the format from 'cmpr', and two fixed-point gains, one for the record side and one
// for the preview side.
TEST_F(AudioSettings, ASoundChannelsSettingsChooseTheDeviceRateFormatAndGains) {
    AddDevices();
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    // A Pascal string: the length 4, then the characters, with no mark and no terminator.
    const std::vector<UInt8> name = {4, 'M', 'i', 'c', 'B'};
    // 'gain' is 16.16 fixed point, so 0x00018000 is 1.5; 'volu' is 8.8, so 0x0080 is 0.5. The rate
    // below is 16.16 as well: 44100 << 16 is 2,890,137,600, which needs the unsigned literal
    // because it overflows a signed 32-bit integer.
    UserData saved = Classic({{{FourCC("name"), name}, {FourCC("gain"), BE(0x00018000)}, {FourCC("volu"), BE(0x0080, 2)}},
                              {{FourCC("samp"), {{FourCC("srat"), BE(44100u << 16)}, {FourCC("schn"), BE(1, 2)},
                                                 {FourCC("ssiz"), BE(16, 2)}}},
                               {FourCC("cmpr"), {{FourCC("scmp"), BE(FourCC("sowt"))}}}}});
    ASSERT_EQ(Set(c, kAudo, FourCC("setu"), saved), kErrNone);
    DisposeUserData(saved);
    EXPECT_EQ(UID(c, kAudr), "MicB");
    AudioStreamBasicDescription out{}, device{};
    ASSERT_EQ(Get(c, kAudo, FourCC("frmt"), &out), kErrNone);
    EXPECT_EQ(out.mFormatID, kSonorelFormatLinearPCM);
    // 'sowt' is little-endian PCM, so the big-endian bit 2 is clear; signed (4) and packed (8)
    // make 0x0C.
    EXPECT_EQ(out.mFormatFlags, 0x0Cu);
    EXPECT_EQ(out.mSampleRate, 44100.0);
    EXPECT_EQ(out.mChannelsPerFrame, 1u);
    EXPECT_EQ(out.mBitsPerChannel, 16u);
    EXPECT_EQ(out.mBytesPerFrame, 2u);
    ASSERT_EQ(Get(c, kAudr, FourCC("frmt"), &device), kErrNone);
    EXPECT_EQ(device.mSampleRate, 44100.0);
    Float32 gain = 0;
    ASSERT_EQ(Get(c, kAudr, FourCC("mgan"), &gain), kErrNone);
    // The 1.5 saved comes out as 1.0, full gain.
    EXPECT_EQ(gain, 1.0f);
    ASSERT_EQ(Get(c, kAudp, FourCC("mgan"), &gain), kErrNone);
    EXPECT_EQ(gain, 0.5f);
}

// Each compression type maps to linear PCM with its own flags and sample size, and a codec atom
// can switch the byte order. After that come settings that have to fail without touching the
// channel.
TEST_F(AudioSettings, TheSoundChannelsCompressionTypesAndCodecAtoms) {
    AddDevices();
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    // One atom of ten bytes: size, type and a two-byte value of 1, which selects little-endian. It
    // turns the 0x0E of 'in24' into 0x0C.
    const std::vector<UInt8> enda = {0, 0, 0, 10, 'e', 'n', 'd', 'a', 0, 1};
    // The same 'enda' placed after a 12-byte 'frma' naming 'ima4', which is not the 'in24' being
    // loaded.
    const std::vector<UInt8> other = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'i', 'm', 'a', '4', 0, 0, 0, 10, 'e', 'n', 'd', 'a', 0, 1};
    struct Case {
        OSType scmp;
        std::vector<UInt8> cdec;
        UInt32 flags, bits;
    };
    const Case cases[] = {
        {FourCC("twos"), {}, 0x0E, 16}, {FourCC("sowt"), {}, 0x0C, 16}, {FourCC("in24"), {}, 0x0E, 24},
        {FourCC("in32"), {}, 0x0E, 32}, {FourCC("fl32"), {}, 0x0B, 32}, {FourCC("fl64"), {}, 0x0B, 64},
        {FourCC("in24"), enda, 0x0C, 24},
        {FourCC("in24"), other, 0x0E, 24},  // a 'frma' of another type ends the walk before the 'enda'
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Code(k.scmp));
        std::vector<std::pair<OSType, std::vector<UInt8>>> cmpr = {{FourCC("scmp"), BE(k.scmp)}};
        // An empty vector stands for no codec atom at all, not for an atom without contents.
        if (!k.cdec.empty()) cmpr.push_back({FourCC("cdec"), k.cdec});
        // A sample size of 16 bits counts only where the compression type gives none.
        UserData saved = Classic({{}, {{FourCC("samp"), {{FourCC("ssiz"), BE(16, 2)}}}, {FourCC("cmpr"), cmpr}}});
        ASSERT_EQ(SGPanelSetSettings(c, c, saved, 0), kErrNone);
        DisposeUserData(saved);
        AudioStreamBasicDescription out{};
        ASSERT_EQ(Get(c, kAudo, FourCC("frmt"), &out), kErrNone);
        EXPECT_EQ(out.mFormatID, kSonorelFormatLinearPCM);
        EXPECT_EQ(out.mFormatFlags, k.flags);
        EXPECT_EQ(out.mBitsPerChannel, k.bits);
    }
    // A source index past the input list fails and the channel keeps its format; so does a name no device has.
    AudioStreamBasicDescription before{}, after{};
    // The last case left 24-bit big-endian samples. Each failing list below also asks for 'sowt',
    // 16-bit little-endian, so a format applied before the failure was found would show in the
    // comparison.
    ASSERT_EQ(Get(c, kAudo, FourCC("frmt"), &before), kErrNone);
    UserData beyond = Classic({{}, {{FourCC("sour"), {{FourCC("sinp"), BE(9, 2)}}},
                                    {FourCC("cmpr"), {{FourCC("scmp"), BE(FourCC("sowt"))}}}}});
    EXPECT_EQ(SGPanelSetSettings(c, c, beyond, 0), -190);
    DisposeUserData(beyond);
    // The first is a proper name that no device has. The second claims 40 characters but carries
    // one, so reading by its length byte would run past the item.
    const std::vector<UInt8> nobody = {6, 'N', 'o', 'b', 'o', 'd', 'y'}, tooLong = {40, 'M'};
    for (const auto& n : {nobody, tooLong}) {
        UserData unknown = Classic({{{FourCC("name"), n}}, {{FourCC("cmpr"), {{FourCC("scmp"), BE(FourCC("sowt"))}}}}});
        EXPECT_NE(SGPanelSetSettings(c, c, unknown, 0), kErrNone);
        DisposeUserData(unknown);
    }
    ASSERT_EQ(Get(c, kAudo, FourCC("frmt"), &after), kErrNone);
    // Comparing whole structures works because the format has no padding: one double and eight
    // 32-bit words fill its 40 bytes.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(UID(c, kAudr), "MicA");
}

}  // namespace
