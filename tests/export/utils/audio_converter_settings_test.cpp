// Audio converter settings read and changed in place (last matches found, first available values
// selected, values that are not there leaving the selection alone), the per-codec updates, the
// atom-list search, a sound description's format, layout and cookie read out, and the AAC tables
// with the preferred output rates.
#include "export/utils/audio_converter_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/channel_layout.h"

namespace {

// Str and Num return new objects that the caller has to release; the tests pass them through
// Objects::Keep for that.
BKStringRef Str(const char* s) { return BKStringCreateWithCString(nullptr, s, kBKStringEncodingASCII); }
BKNumberRef Num(SInt32 v) { return BKNumberCreate(nullptr, kBKNumberSInt32Type, &v); }

// Owns what it makes; everything is released at the end.
struct Objects {
    std::vector<BKTypeRef> made;
    ~Objects() {
        for (BKTypeRef o : made) BKRelease(o);
    }
    // Takes over the caller's reference, so it must only be given an object that was just created.
    // One borrowed from a container would be released once too often.
    template <typename T>
    T Keep(T o) {
        made.push_back(o);
        return o;
    }
    BKStringRef S(const char* s) { return Keep(Str(s)); }
    BKNumberRef N(SInt32 v) { return Keep(Num(v)); }
    BKMutableArrayRef Array(std::initializer_list<BKTypeRef> values) {
        BKMutableArrayRef a = Keep(BKArrayCreateMutable(nullptr, 0));
        for (BKTypeRef v : values) BKArrayAppendValue(a, v);
        return a;
    }
    // "current value" is a zero-based index into "available values", not a value itself. With the
    // values 64, 96 and 128, a current value of 2 means 128.
    BKMutableDictionaryRef Parameter(const char* key, std::initializer_list<BKTypeRef> values, SInt32 current) {
        BKMutableDictionaryRef d = Keep(BKDictionaryCreateMutable(nullptr, 0));
        BKDictionarySetValue(d, S("key"), S(key));
        BKDictionarySetValue(d, S("available values"), Array(values));
        BKDictionarySetValue(d, S("current value"), N(current));
        return d;
    }
    // The parameter list is stored but not registered for release here, so it should come from
    // Array, which has done that already.
    BKMutableDictionaryRef Stage(const char* converter, BKArrayRef parameters) {
        BKMutableDictionaryRef d = Keep(BKDictionaryCreateMutable(nullptr, 0));
        BKDictionarySetValue(d, S("converter"), S(converter));
        BKDictionarySetValue(d, S("parameters"), parameters);
        return d;
    }
};

// Gives "(none)" for a null string and for one that doesn't fit in 64 bytes with its terminator,
// so a missing value shows up as a plain text mismatch.
std::string Text(BKStringRef s) {
    char buffer[64] = {};
    return s && BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingASCII) ? buffer : "(none)";
}

// An AAC encoder's settings: a first stage that is not the codec, a codec stage shadowed by a later
// one (the last is found), and in the last a "Bit Rate" parameter shadowed by a later one.
struct AACSettings {
    // Owns all the objects that the pointers below refer to; they are borrowed and hold only as
    // long as this structure.
    Objects o;
    BKMutableDictionaryRef bitRate, quality, target, channels, amrRate, shadowedBitRate;
    BKMutableArrayRef settings;
    AACSettings() {
        // Kept by name so that a test can check it was left alone when the later "Bit Rate"
        // changes.
        shadowedBitRate = o.Parameter("Bit Rate", {o.S("64")}, 0);
        bitRate = o.Parameter("Bit Rate", {o.S("64"), o.S("96"), o.S("128")}, 0);
        quality = o.Parameter("Quality", {o.S("Good"), o.S("Better"), o.S("Best")}, 0);
        target = o.Parameter("Target Format", {o.S("AAC"), o.S("AAC-LC")}, 0);
        channels = o.Parameter("Channel Configuration", {o.S("Mono"), o.S("Stereo")}, 1);
        amrRate = o.Parameter("Frames Per Packet", {o.N(1)}, 0);
        BKMutableArrayRef first = o.Array({o.Parameter("Bit Rate", {o.S("64")}, 0)});
        BKMutableArrayRef last = o.Array({shadowedBitRate, bitRate, quality, target, channels, amrRate});
        // The order matters: the second "CodecConverter" stage stands last, at index 2, so a
        // search that stopped at the first match would return index 1.
        settings = o.Array({o.Stage("Resampler", o.Array({})), o.Stage("CodecConverter", first),
                            o.Stage("CodecConverter", last)});
    }
    // Reads the raw index and not through the functions under test. It gives -1, which is no valid
    // selection, if the number can't be read.
    SInt32 Current(BKDictionaryRef p) {
        SInt32 v = -1;
        BKNumberGetValue(static_cast<BKNumberRef>(BKDictionaryGetValue(p, o.S("current value"))),
                         kBKNumberSInt32Type, &v);
        return v;
    }
};

TEST(AudioConverterSettings, LookupsFindTheLastMatchAndSettersTheFirstValue) {
    AACSettings a;
    BKDictionaryRef stage = ACUFindCodecConverterSettingsDict(a.settings);
    ASSERT_EQ(stage, BKArrayGetValueAtIndex(a.settings, 2));
    BKArrayRef parameters = static_cast<BKArrayRef>(BKDictionaryGetValue(stage, a.o.S("parameters")));
    EXPECT_EQ(ACUFindParamDictByKey(parameters, a.o.S("Bit Rate")), a.bitRate);
    EXPECT_EQ(ACUFindParamDictByKey(parameters, a.o.S("Nothing")), nullptr);
    EXPECT_EQ(ACUFindCodecConverterSettingsDict(nullptr), nullptr);
    // An entry that is no dictionary is passed over, so the search ends with null.
    EXPECT_EQ(ACUFindCodecConverterSettingsDict(a.o.Array({a.o.S("not a dictionary")})), nullptr);

    EXPECT_EQ(Text(ACUGetParamValueAsBKString(a.bitRate)), "64");
    ACUSetParamValueAsBKString(a.bitRate, a.o.S("128"));
    EXPECT_EQ(a.Current(a.bitRate), 2);
    ACUSetParamValueAsBKString(a.bitRate, a.o.S("100"));  // not available: unchanged
    EXPECT_EQ(a.Current(a.bitRate), 2);
    // A negative index is ignored, unlike one that is too large, which the next call stores.
    ACUSetParamValueIndex(a.bitRate, -1);
    EXPECT_EQ(a.Current(a.bitRate), 2);
    ACUSetParamValueIndex(a.bitRate, 7);  // stored as it is; reads back as nothing
    EXPECT_EQ(ACUGetParamValueAsBKString(a.bitRate), nullptr);
    EXPECT_EQ(ACUGetParamValueAsInteger(a.bitRate), 0);  // strings are no numbers

    // 12200 occurs twice, at index 1 and 2. The setter must take the first, so the selection
    // becomes 1; 7950 isn't in the list and changes nothing.
    BKMutableDictionaryRef amr = a.o.Parameter("Bit Rate", {a.o.N(4750), a.o.N(12200), a.o.N(12200)}, 0);
    ACUSetParamValueAsInteger(amr, 12200);
    EXPECT_EQ(a.Current(amr), 1);
    EXPECT_EQ(ACUGetParamValueAsInteger(amr), 12200);
    ACUSetParamValueAsInteger(amr, 7950);
    EXPECT_EQ(a.Current(amr), 1);
}

TEST(AudioConverterSettings, PerCodecUpdates) {
    AACSettings a;
    // The AAC settings hold the rate as text in thousands of bits per second, while the functions
    // work in bits per second: "64" reads as 64000.
    EXPECT_EQ(AACUtilsGetDataRateFromAudioCodecSettings(FourCC("aac "), a.settings), 64000);
    // The rate is cut down to whole thousands before the lookup: 128999 becomes "128", which is at
    // index 2.
    EXPECT_EQ(AACUtilsSetDataRateInAudioCodecSettings(FourCC("aac "), a.settings, 128999), kErrNone);
    EXPECT_EQ(AACUtilsGetDataRateFromAudioCodecSettings(FourCC("aac "), a.settings), 128000);
    EXPECT_EQ(a.Current(a.shadowedBitRate), 0);  // only the last "Bit Rate" changes
    EXPECT_EQ(AACUtilsSetDataRateInAudioCodecSettings(FourCC("aac "), a.settings, 100000), kErrNone);
    EXPECT_EQ(a.Current(a.bitRate), 2);  // "100" is not there

    // The rows build on each other, since all of them change the same settings. In the third,
    // quality 50 and 6 channels match nothing, so the quality stays at index 1 from the second row
    // and the channels at 0 from the first.
    struct Case {
        const char* name;
        Boolean setChannels;
        SInt32 target, bitRate, channels, quality;
        SInt32 wantRate, wantQuality, wantTarget, wantChannels;
    } const cases[] = {
        {"best, target, mono", 1, 1, 96000, 1, 127, 1, 2, 1, 0},
        {"better, no target, channels kept", 0, 0, 64000, 1, 64, 0, 1, 0, 0},
        {"unknown quality and channel count", 1, -3, 128000, 6, 50, 2, 1, 0, 0},
        {"good, stereo", 1, 0, 64000, 2, 32, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AACUtilsUpdateAudioCodecSettings(FourCC("aac "), a.settings, 0, c.setChannels, c.target, c.bitRate,
                                                   c.channels, c.quality),
                  kErrNone);
        EXPECT_EQ(a.Current(a.bitRate), c.wantRate);
        EXPECT_EQ(a.Current(a.quality), c.wantQuality);
        EXPECT_EQ(a.Current(a.target), c.wantTarget);
        EXPECT_EQ(a.Current(a.channels), c.wantChannels);
    }

    Objects o;
    // Here the values are numbers in bits per second and not text in thousands, so 7950 is matched
    // as it stands.
    BKMutableDictionaryRef amrRate = o.Parameter("Bit Rate", {o.N(4750), o.N(7950), o.N(12200)}, 0);
    BKMutableArrayRef amr = o.Array({o.Stage("CodecConverter", o.Array({amrRate}))});
    EXPECT_EQ(AMRUtilsSetDataRateInAudioCodecSettings(FourCC("samr"), amr, 7950), kErrNone);
    EXPECT_EQ(ACUGetParamValueAsInteger(amrRate), 7950);
    // Without a codec stage nothing changes and nothing fails.
    BKMutableArrayRef none = o.Array({o.Stage("Resampler", o.Array({amrRate}))});
    EXPECT_EQ(AMRUtilsSetDataRateInAudioCodecSettings(FourCC("samr"), none, 4750), kErrNone);
    EXPECT_EQ(ACUGetParamValueAsInteger(amrRate), 7950);
    // With no codec stage the getter has no error to report and returns 0, so callers must take 0
    // as unknown.
    EXPECT_EQ(AACUtilsGetDataRateFromAudioCodecSettings(FourCC("aac "), none), 0);
    EXPECT_EQ(QCelpUtilsSetDataRateInAudioCodecSettings(FourCC("Qclp"), none, 14000), kErrNone);

    EXPECT_EQ(ACUGetSNFormatIDFromSoundCodecType(FourCC("damr")), FourCC("samr"));
    EXPECT_EQ(ACUGetSNFormatIDFromSoundCodecType(FourCC("amr ")), FourCC("samr"));
    EXPECT_EQ(ACUGetSNFormatIDFromSoundCodecType(FourCC("mp4a")), FourCC("aac "));
    // A type without a mapping of its own comes back unchanged.
    EXPECT_EQ(ACUGetSNFormatIDFromSoundCodecType(FourCC("Qclp")), FourCC("Qclp"));
    OSType type = 0, maker = 0;
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    AMRUtilsGetPreferredCodecInfo(&type, &maker);
    EXPECT_EQ(type, FourCC("samr"));
    EXPECT_EQ(maker, FourCC("brnk"));
}

TEST(AudioConverterSettings, AtomListSearch) {
    // Appends a big-endian size and type followed by zeros. At least 8 bytes are written even for
    // a smaller size, so the header always fits.
    auto atom = [](std::vector<uint8_t>& b, UInt32 size, OSType type) {
        const size_t at = b.size();
        b.resize(at + std::max<UInt32>(size, 8), 0);
        StoreBE32(b.data() + at, size);
        StoreBE32(b.data() + at + 4, type);
    };
    std::vector<uint8_t> list;
    atom(list, 12, FourCC("frma"));
    atom(list, 20, FourCC("esds"));
    // An atom of type 0 ends the list. The atoms start at 0, 12, 32 and 40, so 'chan' at 40 is
    // present in the bytes and still not found.
    atom(list, 8, 0);
    atom(list, 8, FourCC("chan"));
    struct Case {
        const char* name;
        SInt32 size;
        OSType type;
        VYStatus status;
        SInt32 offset;
    } const cases[] = {
        {"first", SInt32(list.size()), FourCC("frma"), kErrNone, 0},
        {"second", SInt32(list.size()), FourCC("esds"), kErrNone, 12},
        {"behind a terminator", SInt32(list.size()), FourCC("chan"), kErrMalformedAtom, 0},
        {"cut short", 19, FourCC("esds"), kErrMalformedAtom, 0},
        {"absent", SInt32(list.size()), FourCC("wave"), kErrMalformedAtom, 0},
    };
    // In the case that is cut short, 19 bytes are given. After the 12 bytes of 'frma' only 7
    // remain, less than an atom header, so 'esds' is not accepted although its type can be read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value that no match can give, so a success that didn't write the offset
        // would be noticed.
        SInt32 offset = -1;
        EXPECT_EQ(ACUFindAudioAtomListAtomOffset(list.data(), c.size, c.type, &offset), c.status);
        if (c.status == kErrNone) {
            EXPECT_EQ(offset, c.offset);
        }
    }
    std::vector<uint8_t> tiny(8, 0);
    StoreBE32(tiny.data(), 4);  // an atom size below 8
    StoreBE32(tiny.data() + 4, FourCC("esds"));
    SInt32 offset = 0;
    // The type matches, but the size is checked first: 4 is smaller than the header itself, and a
    // walk that trusted it would land inside that header.
    EXPECT_EQ(ACUFindAudioAtomListAtomOffset(tiny.data(), 8, FourCC("esds"), &offset), kErrMalformedAtom);
}

TEST(AudioConverterSettings, FormatInformationOfADescription) {
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = 48000;
    asbd.mFormatID = kSonorelFormatAC3;
    asbd.mChannelsPerFrame = 2;
    asbd.mFramesPerPacket = 1536;
    // A 'dac3' payload kept behind an 'frma' atom naming 'ac-3'.
    const uint8_t dac3[3] = {0x10, 0x3C, 0x00};
    // Two atoms in a row: 'frma' with 12 bytes, then 'dac3' with 11, which are 8 of header and the
    // 3 payload bytes added below. The whole cookie has 23 bytes.
    std::vector<uint8_t> cookie = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'a', 'c', '-', '3', 0, 0, 0, 11, 'd', 'a', 'c', '3'};
    cookie.insert(cookie.end(), dac3, dac3 + 3);
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = kSonorelChannelLayoutTag_Stereo;
    SoundDescriptionHandle d = nullptr;
    ASSERT_EQ(VYSoundDescriptionCreate(&asbd, &layout, sizeof layout, cookie.data(), UInt32(cookie.size()),
                                       kSoundDescriptionKindVersion2, &d),
              kErrNone);
    AudioStreamBasicDescription* format = nullptr;
    AudioChannelLayout* gotLayout = nullptr;
    void* gotCookie = nullptr;
    UInt32 formatSize = 0, layoutSize = 0, cookieSize = 0;
    ASSERT_EQ(AACUGetAudioFormatInformation(d, &format, &formatSize, &gotLayout, &layoutSize, &gotCookie, &cookieSize),
              kErrNone);
    // 40 bytes are the full stream description: one 8-byte rate and eight 4-byte fields.
    EXPECT_EQ(formatSize, 40u);
    EXPECT_EQ(format->mFormatID, kSonorelFormatAC3);
    EXPECT_EQ(format->mSampleRate, 48000);
    EXPECT_EQ(gotLayout->mChannelLayoutTag, kSonorelChannelLayoutTag_Stereo);
    // Just the 'dac3' payload comes back, 3 of the 23 bytes, without the 'frma' atom and the
    // header.
    ASSERT_EQ(cookieSize, 3u);
    EXPECT_EQ(std::memcmp(gotCookie, dac3, 3), 0);
    // The three results are separate blocks that now belong to the caller, each to be released
    // with DisposePtr.
    DisposePtr(reinterpret_cast<Ptr>(format));
    DisposePtr(reinterpret_cast<Ptr>(gotLayout));
    DisposePtr(static_cast<Ptr>(gotCookie));
    // Only what is asked for.
    ASSERT_EQ(AACUGetAudioFormatInformation(d, &format, nullptr, nullptr, nullptr, nullptr, nullptr), kErrNone);
    DisposePtr(reinterpret_cast<Ptr>(format));
    EXPECT_EQ(AACUGetAudioFormatInformation(nullptr, &format, nullptr, nullptr, nullptr, nullptr, nullptr), kErrParam);
    // A damaged description: the query's status, nothing handed out.
    StoreBE32(*d, 9999);
    // A pointer that isn't null and must not survive: on failure the function has to reset its
    // results, or a caller that cleans up would dispose of something it never received.
    format = reinterpret_cast<AudioStreamBasicDescription*>(d);
    EXPECT_NE(AACUGetAudioFormatInformation(d, &format, nullptr, nullptr, nullptr, &gotCookie, nullptr), kErrNone);
    EXPECT_EQ(format, nullptr);
    EXPECT_EQ(gotCookie, nullptr);
    DisposeHandle(d);
}

TEST(AudioConverterSettings, AACTablesAndPreferredOutputRates) {
    // The three numbers in the row notes are highestPreferred, lowestPreferred and third, as
    // indices into the sample rates. The requested rate is turned into its index and kept between
    // lowest and highest. 8000 Hz is index 2, the row's lowest is 5, so the answer is 16000; 48000
    // Hz is index 10, the row's highest is 6, so it is 22050.
    struct Rate {
        SInt32 bitRate, channels;
        double requested;
        UInt32 hz;
    } const rates[] = {
        {128000, 2, 44100.0, 44100},  // row 14 of stereo (10, 8, 10): 9 lies inside
        {64000, 2, 8000.0, 16000},    // row 10 of stereo (8, 5, 9): 2 raised to 5
        {24000, 1, 48000.0, 22050},   // mono row 4 (6, 4, 8): 10 is not below 6
        {320000, 1, 44100.0, 0},      // mono row 19 is empty
        {0, 2, 44100.0, 0},
        {96000, 2, 22050.5, 22050},  // the integer part of the request
    };
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.bitRate);
        // The result is a 16.16 fixed-point number. 44100 << 16 is beyond the signed 32-bit range,
        // so it has to be treated as unsigned.
        EXPECT_EQ(getPreferredOutputRate(r.bitRate, r.channels, r.requested), r.hz << 16);
    }
    // A value between two entries takes the lower one: 44099 gives index 8 and 44100 gives 9.
    // Values below the first entry or above the last give 0, as 7999 and 400000 do, so 0 means no
    // match.
    struct Index {
        SInt32 (*toEnum)(SInt32);
        SInt32 value, index;
    } const indices[] = {
        {VYAACBitRateValueToEnum, 100000, 12}, {VYAACBitRateValueToEnum, 400000, 0},
        {VYAACBitRateValueToEnum, 320000, 19}, {VYAACBitRateValueToEnum, 8000, 1},
        {VYAACBitRateValueToEnum, 7999, 0},    {VYAACSampleRateValueToEnum, 44100, 9},
        {VYAACSampleRateValueToEnum, 44099, 8}, {VYAACSampleRateValueToEnum, 96000, 13},
        {VYAACSampleRateValueToEnum, 96001, 0}, {VYAACSampleRateValueToEnum, 7350, 1},
    };
    for (const Index& i : indices) EXPECT_EQ(i.toEnum(i.value), i.index) << i.value;
    EXPECT_EQ(VYAACSampleRateEnumToValue(13), 96000);
    EXPECT_EQ(VYAACSampleRateEnumToValue(14), 0);
    // The bit rate comes back in thousands, 320, although VYAACBitRateValueToEnum takes it in full
    // as 320000. The two are no direct inverse of each other, unlike the sample rate pair, which
    // the loop below runs both ways.
    EXPECT_EQ(VYAACBitRateEnumToValue(19), 320);
    EXPECT_EQ(VYAACBitRateEnumToValue(20), 0);
    // Each table value maps back to its index.
    for (SInt32 i = 1; i < kAACSampleRateCount; ++i) EXPECT_EQ(VYAACSampleRateValueToEnum(VYAACSampleRateEnumToValue(i)), i);
    // The bit rate is passed as its index, not as a value: 11 is the row and 1 the number of
    // channels.
    const AACSampleRateInfo* mono = rAACSampleRateInfoForBitRateEnum(11, 1);
    EXPECT_EQ(mono->highestPreferred, 10);
    EXPECT_EQ(mono->lowestPreferred, 9);
    EXPECT_EQ(mono->third, 13);
    const AACSampleRateInfo* stereo = rAACSampleRateInfoForBitRateEnum(7, 6);
    EXPECT_EQ(stereo->highestPreferred, 6);
    EXPECT_EQ(stereo->lowestPreferred, 3);
    // An index beyond the table still yields a row that can be read, with 0 as its highest rate,
    // so the caller needs no null check here.
    EXPECT_EQ(rAACSampleRateInfoForBitRateEnum(25, 2)->highestPreferred, 0);
    // Only certain quality values have a name: 96 does, while 100 gives null and not the nearest
    // one.
    EXPECT_EQ(Text(AACUtilsDecodeEncodingQuality(96)), "Best");
    EXPECT_EQ(AACUtilsDecodeEncodingQuality(100), nullptr);
    EXPECT_EQ(Text(AACUtilsDecodeChannelConfiguration(4)), "Quadraphonic");
    // A channel count without a name gives null, so the result must be checked before it is used
    // as a string.
    EXPECT_EQ(AACUtilsDecodeChannelConfiguration(3), nullptr);
}

}  // namespace
