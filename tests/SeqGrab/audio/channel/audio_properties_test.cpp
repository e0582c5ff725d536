// The audio channel's property vocabulary: every entry's information in the three run states, the get
// and set statuses, the Part's edge cases, listeners, and a device that goes away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "tests/SeqGrab/audio/channel/audio_channel_fixture.h"

namespace {

using AudioProperties = AudioChannelFixture;

// The class picks whose property is meant: the channel's own output, its record device or its
// preview device. One id can exist under all three with separate values, as 'mgan' does.
constexpr OSType kAudo = kSGAudioPropClassChannel;
constexpr OSType kAudr = kSGAudioPropClassRecordDevice;
constexpr OSType kAudp = kSGAudioPropClassPreviewDevice;
constexpr UInt32 kFails = 0xFFFFFFFF;  // the info call fails

// One row for each property: class, id and value type as four-character text, then the exact flags
// wanted in each run state. Row order matters too, because the list test compares row i with
// record i of the channel's own list.
struct Entry {
    const char* cls;
    const char* id;
    const char* type;
    UInt32 size;  // 0: not checked
    // The tests rely on these bits: 8 is readable, 4 is readable later, 2 is settable, 1 is
    // settable later, and 0x20 means the caller releases the value. So 10 (8+2) reads and sets,
    // while 9 (8+1) still reads but refuses a set with kErrNotAvailableYet, as 'chnk' does while
    // recording.
    UInt32 idle, prepared, running;
    VYStatus get = kErrNone;  // a readable entry's get: the context's own failure where it has no value
};
// For values that are references: the get writes one pointer, so the size follows the pointer
// width of the build.
constexpr UInt32 P = sizeof(void*);
// clang-format off
const Entry kEntries[] = {
    {"pnfo", "list", "bkdt", P, 104, 104, 104},
    {"audo", "#dva", "bkar", P, 360, 360, 360},
    {"audr", "deva", "bkdr", P, 104, 104, 104},
    {"audp", "deva", "bkdr", P, 104, 104, 104},
    {"audr", "uid ", "bkst", P, 106, 106, 105},
    {"audp", "uid ", "bkst", P, 106, 106, 105},
    {"audr", "aliv", "bool", 1, 264, 264, 264},
    {"audp", "aliv", "bool", 1, 264, 264, 264},
    {"audr", "hogg", "long", 4, 266, 266, 266},
    {"audp", "hogg", "long", 4, 266, 266, 266},
    {"audr", "used", "bool", 1, 264, 264, 264},
    {"audp", "used", "bool", 1, 264, 264, 264},
    {"audr", "inpt", "code", 4, 266, 266, 265},
    {"audr", "#inp", "bkar", 0, 360, 360, 360},
    {"audp", "otpt", "code", 4, 266, 266, 265, kVYSGErrAttributeMissing},  // no destinations
    {"audp", "#otp", "bkar", 0, 360, 360, 360, kVYSGErrAttributeMissing},
    {"audo", "kuki", "opaq", 0, 6, 6, 5},
    {"audr", "clay", "aclo", 0, 6, 6, 5},
    {"audp", "clay", "aclo", 0, 10, 10, 9},
    {"audo", "clay", "aclo", 0, 6, 6, 5},
    {"audr", "cmap", "lng#", 0, 10, 10, 9},
    {"audr", "frmt", "asbd", 40, 266, 266, 265},
    {"audp", "frmt", "asbd", 40, 266, 266, 265, kVYSGErrDeviceCannotDoIt},
    {"audo", "frmt", "asbd", 40, 266, 266, 265},
    {"audr", "#frm", "abd#", 0, 264, 264, 264},
    {"audp", "#frm", "abd#", 0, 264, 264, 264},
    {"audo", "snds", "snds", P, 42, 42, 41},
    {"audo", "setu", "udat", P, 10, 10, 9},
    {"audr", "lmet", "bool", 1, 10, 10, 9},
    {"audp", "lmet", "bool", 1, 10, 10, 10},
    {"audo", "lmet", "bool", 1, 10, 10, 9},
    {"audr", "phlv", "sin#", 8, 4, 4, 4},
    {"audp", "phlv", "sin#", 0, 4, 4, 4},
    {"audo", "phlv", "sin#", 0, 4, 4, 4},
    {"audr", "aplv", "sin#", 8, 4, 4, 4},
    {"audp", "aplv", "sin#", 0, 4, 4, 4},
    {"audo", "aplv", "sin#", 0, 4, 4, 4},
    {"audr", "mgan", "sing", 4, 10, 10, 10},
    {"audp", "mgan", "sing", 4, 10, 10, 10},
    {"audo", "mgan", "sing", 4, 10, 10, 10},
    {"audr", "cgan", "sing", 0, 10, 10, 10},
    {"audp", "cgan", "sing", 0, 10, 10, 10},
    {"audo", "cgan", "sing", 8, 10, 10, 10},
    {"audr", "gsdb", "sing", 4, 8, 8, 8},
    {"audp", "gsdb", "sing", 4, 8, 8, 8},
    {"audo", "gsdb", "sing", 4, 8, 8, 8},
    {"audo", "mixc", "sin#", 0, 6, 10, 10},  // the build stores its default matrix
    {"audr", "hard", "bool", 1, 10, 10, 9},
    {"audo", "chnk", "sing", 4, 10, 10, 9},
    {"audo", "filf", "code", 4, 6, 6, 5},
    {"audo", "filp", "bkst", P, 38, 38, 37},
    {"audo", "_mxc", "sgac", sizeof(SGAudioCallbackRecord), 10, 10, 10},
    {"audo", "mx_c", "sgac", sizeof(SGAudioCallbackRecord), 10, 10, 10},
    {"audo", "_cvc", "sgac", sizeof(SGAudioCallbackRecord), 10, 10, 10},
    {"audo", "cv_c", "sgac", sizeof(SGAudioCallbackRecord), 10, 10, 10},
    {"audo", "_mcf", "asbd", 40, 4, 8, 8},
    {"audo", "m_cf", "asbd", 40, 4, 8, 8},
    {"audo", "_ccf", "asbd", 40, 4, 8, 8},
    {"audo", "c_cf", "asbd", 40, 4, 8, 8},
    {"audo", "slat", "sing", 4, 10, 10, 9},
    {"audo", "cdst", "bkar", P, 102, 102, 101},  // answered, not listed
};
// clang-format on

OSType Code(const char* s) {
    // Each character goes through UInt8 first, since a signed char above 0x7F would sign-extend
    // and fill the higher bytes. The first character lands in the top byte: "frmt" gives
    // 0x66726D74.
    return static_cast<OSType>(static_cast<UInt8>(s[0])) << 24 | static_cast<OSType>(static_cast<UInt8>(s[1])) << 16 |
           static_cast<OSType>(static_cast<UInt8>(s[2])) << 8 | static_cast<UInt8>(s[3]);
}

// A get into a large buffer, releasing what the value holds.
VYStatus GetAndRelease(SGChannel c, const Entry& e, UInt32 flags) {
    // Aligned for the widest value a get may write, a double or a pointer, and zeroed so that a
    // short value leaves no stray bytes in the pointer copied out below.
    alignas(8) UInt8 buffer[4096] = {};
    ByteCount used = 0;
    const VYStatus err = VYGetComponentProperty(c, Code(e.cls), Code(e.id), sizeof buffer, buffer, &used);
    if (err == kErrNone) {
        void* p = nullptr;
        std::memcpy(&p, buffer, sizeof p);
        // The type has to be tested before the flag. 'snds' is 42 while idle, which includes 0x20,
        // yet its value is a Memory Manager handle, so the flag alone would send it to BKRelease.
        if (Code(e.type) == FourCC("snds"))
            DisposeHandle(static_cast<Handle>(p));
        else if ((flags & 0x20) && p)
            BKRelease(p);
    }
    return err;
}

// Walks one channel through idle, prepared and recording. In each state it compares every row's
// information, then does a real get and works out the wanted status from the flags just read, so
// the flags and the behaviour cannot drift apart.
TEST_F(AudioProperties, EveryEntryAnswersItsInformationInEachState) {
    AddMic("mic", 2, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGSetChannelUsage(c, 1), kErrNone);
    // Each state is reached from the one before by a single call, so the three passes cannot be
    // reordered or run alone.
    for (int state = 0; state < 3; ++state) {
        if (state == 1) {
            ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
        } else if (state == 2) {
            ASSERT_EQ(SGStartRecord(c), kErrNone);
        }
        for (const Entry& e : kEntries) {
            SCOPED_TRACE(std::string(e.cls) + " '" + e.id + "' in state " + std::to_string(state));
            const UInt32 want = state == 0 ? e.idle : state == 1 ? e.prepared : e.running;
            ComponentValueType type = 0;
            ByteCount size = 0;
            UInt32 flags = 0;
            const VYStatus err = VYGetComponentPropertyInfo(c, Code(e.cls), Code(e.id), &type, &size, &flags);
            if (want == kFails) {
                EXPECT_NE(err, kErrNone);
                continue;
            }
            ASSERT_EQ(err, kErrNone);
            EXPECT_EQ(type, Code(e.type));
            EXPECT_EQ(flags, want);
            // Zero marks sizes the table leaves open, such as those of arrays that depend on the
            // channel count.
            if (e.size) {
                EXPECT_EQ(size, e.size);
            }
            // The get answers by the flags: later -2200, not readable -2053.
            const VYStatus got = GetAndRelease(c, e, flags);
            // The "later" bit decides first. 'kuki' is 6 while idle (4+2), with no readable bit,
            // and its get has to answer "not yet" rather than "unsupported".
            if (flags & 4) {
                EXPECT_EQ(got, kErrNotAvailableYet);
            } else if (!(flags & 8)) {
                EXPECT_EQ(got, kErrPropertyNotifyUnsupported);
            } else if (Code(e.id) != FourCC("setu")) {  // the settings come with the settings calls
                // Readable flags do not promise a value: 'otpt' shows 266, which includes 8, but
                // its get fails with kVYSGErrAttributeMissing. The row's last column holds such
                // statuses.
                EXPECT_EQ(got, e.get);
            }
        }
    }
    ASSERT_EQ(SGStop(c), kErrNone);
}

// The list is packed records of five big-endian words: class at 0, id at 4, type at 8 and flags at
// 16, with the word at 12 not compared here. The channel is idle, so the idle column applies.
TEST_F(AudioProperties, TheListHoldsEveryEntryWithItsInformation) {
    AddMic("mic", 2, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    BKDataRef list = nullptr;
    ASSERT_EQ(Get(c, kSGAudioPropClassInfo, FourCC("list"), &list), kErrNone);
    ASSERT_NE(list, nullptr);
    // 60 records of 20 bytes. The table has 61 rows, so the exact length also shows that the last
    // one, 'cdst', is not listed. It has to hold before the loop reads that far.
    ASSERT_EQ(BKDataGetLength(list), 1200);
    const UInt8* p = BKDataGetBytePtr(list);
    // Stops before the 'cdst' row. A new listed property needs its row placed before that one, in
    // list order, and both this bound and the 1200 above raised.
    for (size_t i = 0; i < 60; ++i) {
        const Entry& e = kEntries[i];
        SCOPED_TRACE(std::string(e.cls) + " '" + e.id + "'");
        EXPECT_EQ(LoadBE32(p + 20 * i), Code(e.cls));
        EXPECT_EQ(LoadBE32(p + 20 * i + 4), Code(e.id));
        // A failing entry keeps zeros.
        EXPECT_EQ(LoadBE32(p + 20 * i + 8), e.idle == kFails ? 0 : Code(e.type));
        EXPECT_EQ(LoadBE32(p + 20 * i + 16), e.idle == kFails ? 0 : e.idle);
    }
    BKRelease(list);
}

TEST_F(AudioProperties, StatusesAndTheEdgeCasesOfGetsAndSets) {
    AddMic("mic", 2, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    Float32 f = 0;
    // The checks before a get or set.
    EXPECT_EQ(VYGetComponentProperty(c, kAudo, FourCC("mgan"), 4, nullptr, nullptr), kErrParam);
    // An unknown id under a known class and a known id under an unknown class give the same
    // status.
    EXPECT_EQ(Get(c, kAudo, FourCC("zzzz"), &f), kErrPropertyNotSupported);
    EXPECT_EQ(Get(c, FourCC("zzzz"), FourCC("mgan"), &f), kErrPropertyNotSupported);
    // Two bytes cannot hold the four-byte gain. The status for a wrong size is
    // kErrInvalidChannelLayout, even for values that are no layout.
    EXPECT_EQ(VYGetComponentProperty(c, kAudo, FourCC("mgan"), 2, &f, nullptr), kErrInvalidChannelLayout);
    // 'aliv' has flags 264, without the settable bit 2.
    EXPECT_EQ(Set(c, kAudr, FourCC("aliv"), UInt8{1}), kErrPropertyReadOnly);
    // The format takes 40 bytes. Only f's four bytes stand behind the pointer, so the size has to
    // be refused before the value is read.
    EXPECT_EQ(VYSetComponentProperty(c, kAudo, FourCC("frmt"), 20, &f), kErrInvalidChannelLayout);
    // 'mgan' negative is stored as 0; 'gsdb' converts the gain in the caller's buffer.
    EXPECT_EQ(Set(c, kAudo, FourCC("mgan"), -0.5f), kErrNone);
    EXPECT_EQ(Get(c, kAudo, FourCC("mgan"), &f), kErrNone);
    EXPECT_EQ(f, 0.0f);
    // The get takes its input from the buffer: 20 * log10(0.5) is -6.0206. The stored gain, 0 at
    // this point, plays no part.
    f = 0.5f;
    EXPECT_EQ(Get(c, kAudo, FourCC("gsdb"), &f), kErrNone);
    EXPECT_NEAR(f, -6.0206f, 1e-3);
    // Eight stored gains read into ten entries: the eight, then 1.0 twice.
    Float32 gains[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    ASSERT_EQ(VYSetComponentProperty(c, kAudo, FourCC("cgan"), sizeof gains, gains), kErrNone);
    Float32 ten[10] = {};
    ByteCount used = 0;
    ASSERT_EQ(VYGetComponentProperty(c, kAudo, FourCC("cgan"), sizeof ten, ten, &used), kErrNone);
    // The size reported is the 40 bytes filled, not the 32 that were stored.
    EXPECT_EQ(used, sizeof ten);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ten[i], gains[i]);
    EXPECT_EQ(ten[8], 1.0f);
    EXPECT_EQ(ten[9], 1.0f);
    // Hardware play-through only between one device's record and preview sides: here 0 and nothing changes.
    UInt8 hard = 2;
    // hard and after start at different values, 2 and 3, so they can only match if both gets wrote
    // an answer.
    ASSERT_EQ(Get(c, kAudr, FourCC("hard"), &hard), kErrNone);
    EXPECT_EQ(Set(c, kAudr, FourCC("hard"), UInt8{1}), kErrNone);
    UInt8 after = 3;
    ASSERT_EQ(Get(c, kAudr, FourCC("hard"), &after), kErrNone);
    EXPECT_EQ(after, hard);
    // While recording the output format reads but cannot be set.
    ASSERT_EQ(SGSetChannelUsage(c, 1), kErrNone);
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    ASSERT_EQ(SGStartRecord(c), kErrNone);
    AudioStreamBasicDescription out{};
    EXPECT_EQ(Get(c, kAudo, FourCC("frmt"), &out), kErrNone);
    EXPECT_EQ(out.mSampleRate, 48000.0);
    EXPECT_EQ(Set(c, kAudo, FourCC("frmt"), out), kErrNotAvailableYet);
    EXPECT_EQ(Set(c, kAudo, FourCC("chnk"), 1.0f), kErrNotAvailableYet);
    ASSERT_EQ(SGStop(c), kErrNone);
    // An output format a movie cannot store as it stands.
    AudioStreamBasicDescription planar = PCMFormat(48000, 2, 16, 0xE | kSonorelFormatFlagIsNonInterleaved);
    // In a non-interleaved format a frame counts one channel's sample: 16 bits, 2 bytes, not 4 for
    // the pair. With these sizes consistent, the refusal is about the planar arrangement itself.
    planar.mBytesPerFrame = planar.mBytesPerPacket = 2;
    EXPECT_EQ(Set(c, kAudo, FourCC("frmt"), planar), kErrFormatUnsupported);
}

// Without a preview context the preview side still answers: the device reads as not alive, and a
// gain is accepted without error but reads back as 0.
TEST_F(AudioProperties, PreviewGainWithoutAPreviewContext) {
    // Remove every device that can preview: the channel then has no preview context.
    AddMic("mic", 1, 48000);
    {
        // This channel serves only to fetch the device list. The one under test has to be created
        // after the devices are gone.
        SGChannel probe = NewAudio();
        ASSERT_NE(probe, nullptr);
        BKArrayRef list = nullptr;
        ASSERT_EQ(Get(probe, kAudo, FourCC("#dva"), &list), kErrNone);
        for (BKIndex i = 0; i < BKArrayGetCount(list); ++i) {
            auto d = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, i));
            bool preview = false;
            SInt32 id = 0;
            // The attribute may be present and false, so both the call's result and the value are
            // tested. The dictionary belongs to the list, and only the list is released.
            if (VYSGAudioAttributeGetBoolean(d, kVYSGAttrKeyCanPreview, &preview) && preview &&
                VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyID, &id)) {
                EXPECT_EQ(VYAudioRemoveDevice(static_cast<SonorelDeviceID>(id)), kErrNone);
            }
        }
        BKRelease(list);
        SGDisposeChannel(grabber, probe);
        audio.clear();
    }
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    UInt8 alive = 1;
    ASSERT_EQ(Get(c, kAudp, FourCC("aliv"), &alive), kErrNone);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(Set(c, kAudp, FourCC("mgan"), 0.25f), kErrNone);
    // Starts at -1 so that the 0 below is known to come from the get, and not from a value left
    // untouched.
    Float32 g = -1;
    EXPECT_EQ(Get(c, kAudp, FourCC("mgan"), &g), kErrNone);
    EXPECT_EQ(g, 0.0f);
}

struct Heard {
    std::vector<std::pair<OSType, OSType>> notices;
    UInt32 callbackFormatFlags = 0;  // ('audo', '_mcf') when told of 'frmt'
};
// Asks the channel for information from inside the notice. '_mcf' reads 4 before the channel is
// prepared and 8 after, so the flags record whether the chain existed at that moment.
void Listener(ComponentInstance c, ComponentPropertyClass cls, ComponentPropertyID id, void* refCon) {
    auto* h = static_cast<Heard*>(refCon);
    h->notices.emplace_back(cls, id);
    if (id == FourCC("frmt") && cls == kAudo)
        VYGetComponentPropertyInfo(c, kAudo, FourCC("_mcf"), nullptr, nullptr, &h->callbackFormatFlags);
}

// The order under test is: set the format, build the chain again, then tell the listeners.
TEST_F(AudioProperties, ListenersHearTheFormatAfterTheChannelIsPreparedAgain) {
    SonorelDeviceID mic = AddMic("mic", 2, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    Heard heard;
    EXPECT_EQ(VYAddComponentPropertyListener(c, kAudo, FourCC("frmt"), nullptr, &heard), kErrParam);
    EXPECT_EQ(VYAddComponentPropertyListener(c, kAudo, FourCC("zzzz"), Listener, &heard), kErrPropertyNotSupported);
    ASSERT_EQ(VYAddComponentPropertyListener(c, kAudo, FourCC("frmt"), Listener, &heard), kErrNone);
    ASSERT_EQ(VYAddComponentPropertyListener(c, kAudr, FourCC("frmt"), Listener, &heard), kErrNone);
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(48000, 1, 16, 0xE)), kErrNone);
    // Two listeners are registered, but an output format change reaches only the 'audo' one.
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.callbackFormatFlags, 8u);  // the chain was built again before the notice
    // The same format again tells no one.
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(48000, 1, 16, 0xE)), kErrNone);
    EXPECT_EQ(heard.notices.size(), 1u);
    // The device's own format change comes through its context as ('audr', 'frmt').
    heard.notices.clear();
    ASSERT_EQ(VYAudioDeviceSetNominalSampleRate(mic, 44100), kErrNone);
    // The device's notice may come after the rate call returns, so the list is read only once
    // pending notices are delivered.
    VYAudioWaitForNotifications();
    bool device = false;
    for (const auto& n : heard.notices) device |= n == std::make_pair(kAudr, FourCC("frmt"));
    EXPECT_TRUE(device);
    EXPECT_EQ(VYRemoveComponentPropertyListener(c, kAudo, FourCC("frmt"), Listener, &heard), kErrNone);
    EXPECT_EQ(VYRemoveComponentPropertyListener(c, kAudr, FourCC("frmt"), Listener, &heard), kErrNone);
    // A listener can be removed once; a second removal reports failure.
    EXPECT_NE(VYRemoveComponentPropertyListener(c, kAudr, FourCC("frmt"), Listener, &heard), kErrNone);
}

TEST_F(AudioProperties, ADeviceThatGoesAwayIsReplacedByTheNextLiveOne) {
    SonorelDeviceID first = AddMic("first", 2, 48000);
    AddMic("second", 1, 44100);
    // Makes the new channel start on "first", the device about to be removed.
    ASSERT_EQ(VYAudioSetDefaultInputDevice(first), kErrNone);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    BKStringRef uid = nullptr;
    ASSERT_EQ(Get(c, kAudr, FourCC("uid "), &uid), kErrNone);
    ASSERT_NE(uid, nullptr);
    char text[64] = {};
    BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8);
    EXPECT_STREQ(text, "first");
    BKRelease(uid);
    Heard heard;
    ASSERT_EQ(VYAddComponentPropertyListener(c, kAudr, FourCC("aliv"), Listener, &heard), kErrNone);
    ASSERT_EQ(SGSetChannelUsage(c, 2), kErrNone);
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    ASSERT_EQ(SGStartPreview(c), kErrNone);
    ASSERT_EQ(VYAudioRemoveDevice(first), kErrNone);
    // With every pending notice delivered, an empty list below means the move is being held back,
    // not that its notice is late.
    VYAudioWaitForNotifications();
    // The move is made on the grabber's thread, by the channel's next idle.
    EXPECT_TRUE(heard.notices.empty());
    ASSERT_EQ(SGIdle(c), kErrNone);
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_TRUE(heard.notices[0] == std::make_pair(kAudr, FourCC("aliv")));
    uid = nullptr;
    ASSERT_EQ(Get(c, kAudr, FourCC("uid "), &uid), kErrNone);
    ASSERT_NE(uid, nullptr);
    BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8);
    EXPECT_STREQ(text, "second");
    BKRelease(uid);
    // Stopped, and prepared again on the new device.
    EXPECT_EQ(Flags(c, kAudo, FourCC("_mcf")), 8u);
    AudioStreamBasicDescription f{};
    ASSERT_EQ(Get(c, kAudo, FourCC("_mcf"), &f), kErrNone);
    EXPECT_EQ(f.mChannelsPerFrame, 1u);
    EXPECT_EQ(f.mSampleRate, 44100.0);
    // A running channel gives 9 in the table, so 10 shows that the move stopped the preview.
    EXPECT_EQ(Flags(c, kAudo, FourCC("chnk")), 10u);
}

}  // namespace
