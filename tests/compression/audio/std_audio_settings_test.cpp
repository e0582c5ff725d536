// The standard audio compression component's settings: the settings state and the atom container
// written, applied to a fresh instance and written again unchanged; the classic sound-settings
// atoms and their format table; refusals that leave the previous setup in place; codec data; the
// settings as a string and as text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/bedrock/property_list.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "tests/compression/audio/std_audio_fill.h"

namespace {

using namespace stdaudio_test;

// The tests move settings between instances as plain bytes: State and Container copy them out of
// one instance, ApplyState and ApplyContainer feed them to another, and comparing the byte vectors
// shows whether anything was lost. Records splits a settings state for closer inspection, and
// ClassicContainer builds input that the component did not write itself. A source is normally set
// before an output or settings are applied, since the output can follow it until one is chosen.
// Later parts test the codec settings helpers directly on dictionaries and arrays, and then feed
// in cookies whose atom sizes are wrong.
constexpr UInt32 kBE = kSonorelFormatFlagIsBigEndian, kSI = kSonorelFormatFlagIsSignedInteger;

// Copies the contents, so the caller may dispose of the handle right after. A null or emptied
// handle gives an empty vector.
std::vector<uint8_t> HandleBytes(Handle h) {
    if (!h || !*h) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    // Two pointers in braces pick the vector's range constructor, since pointers do not convert to
    // bytes for an initializer list.
    return {p, p + GetHandleSize(h)};
}

// The get hands over a handle that the caller must dispose of; the bytes are copied out first. A
// failed get is recorded as a test failure.
std::vector<uint8_t> State(const StdAudio& a) {
    Handle h = nullptr;
    EXPECT_EQ(a.Get(FourCC("ssta"), &h), kErrNone);
    std::vector<uint8_t> b = HandleBytes(h);
    DisposeHandle(h);
    return b;
}

// The property's value is the handle itself, not the bytes in it. The handle remains the caller's
// after the set and is disposed of whether the set was accepted or refused, so a test can go on
// after a refusal.
VYStatus ApplyState(const StdAudio& a, const std::vector<uint8_t>& bytes) {
    Handle h = nullptr;
    EXPECT_EQ(PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())), kErrNone);
    const VYStatus err = a.Set(FourCC("ssta"), h);
    DisposeHandle(h);
    return err;
}

// An atom container is a handle too, which lets HandleBytes read it, but it is disposed of by its
// own call.
std::vector<uint8_t> Container(const StdAudio& a) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(SCGetSettingsAsAtomContainer(a.ci, &c), kErrNone);
    std::vector<uint8_t> b = HandleBytes(c);
    VYDisposeAtomContainer(c);
    return b;
}

// Rebuilds a container from raw bytes. Building it must succeed even where the settings in it are
// to be refused; the status returned is that of applying them.
VYStatus ApplyContainer(const StdAudio& a, const std::vector<uint8_t>& bytes) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &c), kErrNone);
    const VYStatus err = SCSetSettingsFromAtomContainer(a.ci, c);
    VYDisposeAtomContainer(c);
    return err;
}

// The records of a settings state: type and data, in order.
std::vector<std::pair<OSType, std::vector<uint8_t>>> Records(const std::vector<uint8_t>& b) {
    // A record is a big-endian size that counts its own 8-byte header, a type, and the data. A
    // description of 40 bytes therefore has size 48, and the next record starts at offset 48.
    std::vector<std::pair<OSType, std::vector<uint8_t>>> out;
    // Four bytes are enough to go on, because the closing zero size has no type after it.
    for (size_t at = 0; at + 4 <= b.size();) {
        const UInt32 size = LoadBE32(&b[at]);
        if (size == 0) break;
        // A size below 8 would make the data range run backwards. Subtracting from the length
        // avoids a sum that could overflow, and a size that passes both tests also proves that the
        // type can be read.
        if (size < 8 || size > b.size() - at) {
            // The records read so far are still returned, so the caller's count check shows how
            // far the walk got.
            ADD_FAILURE() << "a record passes the end at " << at;
            break;
        }
        out.emplace_back(LoadBE32(&b[at + 4]), std::vector<uint8_t>(b.begin() + at + 8, b.begin() + at + size));
        at += size;
    }
    return out;
}

TEST(StdAudioSettings, TheStateAfterOpenAndItsApplication) {
    StdAudio a;
    const std::vector<uint8_t> state = State(a);
    const auto records = Records(state);
    // The count is asserted because the lines below index the records directly.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].first, FourCC("osbd"));
    EXPECT_EQ(records[0].second.size(), 40u);
    // The format ID sits at byte 8, behind the 8-byte sample rate.
    EXPECT_EQ(LoadBE32(&records[0].second[8]), kSonorelFormatLinearPCM);
    EXPECT_EQ(records[1].first, FourCC("clay"));
    EXPECT_EQ(records[1].second.size(), 32u);
    EXPECT_EQ(LoadBE32(&records[1].second[0]), kSonorelChannelLayoutTag_Stereo);
    EXPECT_EQ(records[2].first, FourCC("reco"));
    // One byte of data makes a 9-byte record. There is no padding: the records start at 0, 48 and
    // 88, and 'qlty' follows at 97.
    EXPECT_EQ(records[2].second, std::vector<uint8_t>{0});
    EXPECT_EQ(records[3].first, FourCC("qlty"));
    EXPECT_EQ(LoadBE32(records[3].second.data()), 0x40u);
    ASSERT_GE(state.size(), 4u);
    // The zero size that ends the state, the one Records stops at.
    EXPECT_EQ(LoadBE32(&state[state.size() - 4]), 0u);

    // Applied to a fresh instance: the same output, and it is chosen (a source no longer moves it).
    StdAudio b;
    ASSERT_EQ(ApplyState(b, state), kErrNone);
    // Written again, the state must match byte for byte, which covers record order and the
    // terminator as well as the values.
    EXPECT_EQ(State(b), state);
    // Rate and depth both differ from the applied output, so an output that still followed its
    // source would show in either check below.
    ASSERT_EQ(b.Set(FourCC("isbd"), Linear(48000, 2, 24, kBE | kSI)), kErrNone);
    EXPECT_EQ(b.Desc(FourCC("osbd")).mSampleRate, 44100.0);
    EXPECT_EQ(b.Desc(FourCC("osbd")).mBitsPerChannel, 16u);
}

TEST(StdAudioSettings, WrittenAppliedAndWrittenAgainUnchanged) {
    // Each row is an output to choose; the source is derived from it, with the same rate and
    // channels in 16-bit linear PCM.
    struct Case {
        const char* what;
        AudioStreamBasicDescription out;
    } cases[] = {
        {"24-bit little-endian linear PCM", Linear(48000, 2, 24, kSI)},
        {"'ima4'", Coded(44100, 2, FourCC("ima4"))},
        {"'ulaw' mono", Coded(8000, 1, FourCC("ulaw"))},
        {"'aac '", Coded(44100, 2, FourCC("aac "))},
        {"'alac'", Coded(44100, 2, FourCC("alac"))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        StdAudio a;
        // The source comes first, so that the output chosen on the next line has the last word.
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(k.out.mSampleRate, k.out.mChannelsPerFrame, 16, kBE | kSI)), kErrNone);
        ASSERT_EQ(a.Set(FourCC("osbd"), k.out), kErrNone);
        if (k.out.mChannelsPerFrame == 1) {
            // Following a mono source dropped the stereo layout; applied, the settings take the
            // layout the format switch suggests, so the first setup names it too.
            AudioChannelLayout mono{};
            mono.mChannelLayoutTag = kSonorelChannelLayoutTag_Mono;
            ASSERT_EQ(a.Set(FourCC("clay"), mono), kErrNone);
        }
        // Not the 0x40 an instance opens with, so a quality dropped on the way cannot go
        // unnoticed.
        const UInt32 quality = 0x60;
        ASSERT_EQ(a.Set(FourCC("qlty"), quality), kErrNone);
        // Both forms are taken from the same setup, so applying either must reproduce both.
        const std::vector<uint8_t> state = State(a), container = Container(a);
        // Two empty vectors would compare equal further down, so emptiness is ruled out first.
        ASSERT_FALSE(state.empty());
        ASSERT_FALSE(container.empty());
        for (bool asContainer : {false, true}) {
            StdAudio b;
            // The source is set again on the second instance before the settings are applied; the
            // state's records seen above describe no source.
            ASSERT_EQ(b.Set(FourCC("isbd"), Linear(k.out.mSampleRate, k.out.mChannelsPerFrame, 16, kBE | kSI)),
                      kErrNone);
            ASSERT_EQ(asContainer ? ApplyContainer(b, container) : ApplyState(b, state), kErrNone);
            // Whichever form was applied, both are written and compared, so a value that one form
            // carries and the other loses would show up.
            EXPECT_EQ(State(b), state) << asContainer;
            EXPECT_EQ(Container(b), container) << asContainer;
            UInt32 q = 0;
            ASSERT_EQ(b.Get(FourCC("qlty"), &q), kErrNone);
            EXPECT_EQ(q, 0x60u);
        }
    }
}

// A container of the classic sound-settings atoms only.
std::vector<uint8_t> ClassicContainer(OSType format, UInt16 bits, UInt16 channels, UInt32 rate,
                                      const std::vector<uint8_t>& codecData = {}) {
    // Builds the bytes of a container with a single 'soun' atom whose children are all leaves with
    // ID 1.
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    // Receives the new parent's position, which the inserts below need; the leaves pass null for
    // theirs.
    VYAtom soun = 0;
    EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("soun"), 1, 0, 0, nullptr, &soun), kErrNone);
    // The atoms hold big-endian numbers on any host, so the values are stored into byte buffers
    // rather than passed by address. The array lengths match the sizes given to the inserts: 4, 2,
    // 2 and 4.
    uint8_t f[4], b[2], n[2], r[4];
    StoreBE32(f, format);
    StoreBE16(b, bits);
    StoreBE16(n, channels);
    // The rate is fixed point with the whole part in the upper 16 bits: 0xAC440000 has 0xAC44
    // there, which is 44100.
    StoreBE32(r, rate);
    EXPECT_EQ(VYInsertChild(c, soun, FourCC("ssct"), 1, 0, 4, f, nullptr), kErrNone);
    EXPECT_EQ(VYInsertChild(c, soun, FourCC("ssss"), 1, 0, 2, b, nullptr), kErrNone);
    EXPECT_EQ(VYInsertChild(c, soun, FourCC("sscc"), 1, 0, 2, n, nullptr), kErrNone);
    EXPECT_EQ(VYInsertChild(c, soun, FourCC("ssrt"), 1, 0, 4, r, nullptr), kErrNone);
    // Without codec data there is no 'cdec' atom at all, rather than an empty one.
    if (!codecData.empty()) {
        EXPECT_EQ(VYInsertChild(c, soun, FourCC("cdec"), 1, 0, static_cast<int32_t>(codecData.size()),
                                codecData.data(), nullptr),
                  kErrNone);
    }
    // The bytes have to be copied before the container is disposed of.
    std::vector<uint8_t> out = HandleBytes(c);
    VYDisposeAtomContainer(c);
    return out;
}

TEST(StdAudioSettings, TheClassicAtomsAndTheirFormats) {
    // The classic type, bits and channels go into the container; the format, depth and flags are
    // what the output description must say. Rows with bits 0 show that the type alone fixes the
    // depth: 'in24' gives 24 and 'fl32' gives 32. 'twos' and 'sowt' have the same depth and differ
    // in one flag bit, 0xE against 0xC.
    struct Case {
        OSType classic;
        UInt16 bits, channels;
        OSType format;
        UInt32 outBits, flags;
    } cases[] = {
        {FourCC("twos"), 16, 2, kSonorelFormatLinearPCM, 16, 0xE},
        {FourCC("sowt"), 16, 2, kSonorelFormatLinearPCM, 16, 0xC},
        {FourCC("raw "), 8, 1, kSonorelFormatLinearPCM, 8, 0xA},
        {FourCC("in24"), 0, 2, kSonorelFormatLinearPCM, 24, 0xE},
        {FourCC("fl32"), 0, 2, kSonorelFormatLinearPCM, 32, 0xB},
        {FourCC("mp4a"), 0, 2, FourCC("aac "), 0, 0},
        {FourCC("ima4"), 16, 1, FourCC("ima4"), 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(FourCCString(k.classic));
        StdAudio a;
        // The source has the row's channel count, so the mono rows do not also ask for a mixdown.
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, k.channels, 16, kBE | kSI)), kErrNone);
        ASSERT_EQ(ApplyContainer(a, ClassicContainer(k.classic, k.bits, k.channels, 0xAC440000)), kErrNone);
        const AudioStreamBasicDescription out = a.Desc(FourCC("osbd"));
        EXPECT_EQ(out.mFormatID, k.format);
        EXPECT_EQ(out.mSampleRate, 44100.0);
        EXPECT_EQ(out.mChannelsPerFrame, k.channels);
        // For the coded formats the table's depth and flags are placeholders and are not compared.
        if (k.format == kSonorelFormatLinearPCM) {
            EXPECT_EQ(out.mBitsPerChannel, k.outBits);
            EXPECT_EQ(out.mFormatFlags, k.flags);
        }
        const std::vector<uint8_t> clay = a.Bytes(FourCC("clay"));
        // Guards the four-byte copy below.
        ASSERT_GE(clay.size(), 4u);
        AudioChannelLayoutTag tag;
        // The property holds the tag in host byte order, unlike the settings state, where it is
        // read big-endian. Copying avoids a misaligned read.
        std::memcpy(&tag, clay.data(), 4);
        // The classic atoms written above name no layout, so the tag has to follow from the
        // channel count.
        EXPECT_EQ(tag, k.channels == 1 ? kSonorelChannelLayoutTag_Mono : kSonorelChannelLayoutTag_Stereo);
    }
}

TEST(StdAudioSettings, RefusalsLeaveThePreviousSetup) {
    std::vector<uint8_t> noSoun;
    {
        // A well-formed container that holds something else, so that it is refused for the absent
        // 'soun' and not for being malformed or empty.
        VYAtomContainer c = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&c), kErrNone);
        ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("vide"), 1, 0, 0, nullptr, nullptr), kErrNone);
        noSoun = HandleBytes(c);
        VYDisposeAtomContainer(c);
    }
    // Starts as a container the previous test accepts and then loses its 'ssct', which makes the
    // missing format the one difference.
    std::vector<uint8_t> noFormat = ClassicContainer(FourCC("twos"), 16, 2, 0xAC440000);
    {
        VYAtomContainer c = nullptr;
        ASSERT_EQ(VYNewAtomContainerFromBytes(noFormat.data(), noFormat.size(), &c), kErrNone);
        // Finds the atoms by ID 1, the ID ClassicContainer gives them.
        VYAtom soun = VYFindChildByID(c, kParentAtomIsContainer, FourCC("soun"), 1, nullptr);
        ASSERT_EQ(VYRemoveAtom(c, VYFindChildByID(c, soun, FourCC("ssct"), 1, nullptr)), kErrNone);
        // Replaces the complete bytes with those of the shortened container.
        noFormat = HandleBytes(c);
        VYDisposeAtomContainer(c);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> container;
        std::vector<OSType> restrict;  // the client's formats first, when given
        VYStatus err;
    } cases[] = {
        {"no 'soun' atom", noSoun, {}, kErrSettingsNotFound},
        {"no 'ssct' among the classic atoms", noFormat, {}, kErrAtomNotFound},
        {"'ima4' while the client allows only linear PCM", ClassicContainer(FourCC("ima4"), 16, 2, 0xAC440000),
         {kSonorelFormatLinearPCM}, kErrFormatUnsupported},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        StdAudio a;
        ASSERT_EQ(a.Set(FourCC("isbd"), Linear(32000, 2, 16, kBE | kSI)), kErrNone);
        // 32 kHz and 24 bits are neither what an instance opens with nor what the containers ask
        // for, so both a reset to the defaults and a half-applied container would change the
        // state.
        ASSERT_EQ(a.Set(FourCC("osbd"), Linear(32000, 2, 24, kBE | kSI)), kErrNone);
        if (!k.restrict.empty()) {
            // Passes the elements and their size in bytes; one allowed format is 4 bytes.
            ASSERT_EQ(VYSetComponentProperty(a.ci, kStdAudioPropertyClass, FourCC("crf#"), k.restrict.size() * 4,
                                             k.restrict.data()),
                      kErrNone);
        }
        // Taken after the restriction is in place, so the comparison sees just what the refused
        // container did.
        const std::vector<uint8_t> before = State(a);
        EXPECT_EQ(ApplyContainer(a, k.container), k.err);
        EXPECT_EQ(State(a), before);
    }
    // Settings-state records that pass their handle: refused, nothing read past it, nothing changed.
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(32000, 2, 16, kBE | kSI)), kErrNone);
    const std::vector<uint8_t> before = State(a);
    // A valid state with one field spoiled: the first record's size now reaches far beyond the
    // handle, while the rest stays as written.
    std::vector<uint8_t> hostile = before;
    StoreBE32(hostile.data(), 0x7FFFFFF0);
    EXPECT_EQ(ApplyState(a, hostile), kErrParam);
    // The records are all whole here and only the closing zero size is cut off. A state without
    // its end mark is refused as well.
    std::vector<uint8_t> unended(before.begin(), before.end() - 4);
    EXPECT_EQ(ApplyState(a, unended), kErrParam);
    // One comparison after both refusals; a change by either would remain visible.
    EXPECT_EQ(State(a), before);
}

TEST(StdAudioSettings, CodecDataGivesItsEsdsPayloadAsTheCookie) {
    // 'frma' 'mp4a', 'srcq' 0x40 and 'esds' (a 4-byte header, then the payload) in a classic 'cdec'.
    const std::vector<uint8_t> payload = {0x03, 0x19, 0x00, 0x00, 0x00, 0x04, 0x11, 0x40, 0x15, 0x00, 0x00, 0x00,
                                          0x00, 0x01, 0xF4, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x05, 0x02, 0x12, 0x10,
                                          0x06, 0x01, 0x02};
    std::vector<uint8_t> cdec;
    // Appends one atom, its big-endian size counting the 8 header bytes: the four bytes of 'frma'
    // make an atom of size 12.
    auto atom = [&](OSType type, const std::vector<uint8_t>& data) {
        uint8_t h[8];
        StoreBE32(h, static_cast<UInt32>(8 + data.size()));
        StoreBE32(h + 4, type);
        cdec.insert(cdec.end(), h, h + 8);
        cdec.insert(cdec.end(), data.begin(), data.end());
    };
    atom(FourCC("frma"), {'m', 'p', '4', 'a'});
    atom(FourCC("srcq"), {0, 0, 0, 0x40});
    // The four bytes in front belong to the atom and not to the cookie; the payload starts behind
    // them.
    std::vector<uint8_t> esds = {0, 0, 0, 0};
    esds.insert(esds.end(), payload.begin(), payload.end());
    atom(FourCC("esds"), esds);
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
    // The codec data travels inside the 'cdec' atom, next to the classic atoms that choose the
    // format.
    const VYStatus err = ApplyContainer(a, ClassicContainer(FourCC("mp4a"), 16, 2, 0xAC440000, cdec));
    ASSERT_EQ(err, kErrNone);
    // 'mp4a' is the classic name; the output description carries 'aac ' for it.
    EXPECT_EQ(a.Desc(FourCC("osbd")).mFormatID, FourCC("aac "));
    // The payload is what the converter was given; it answers with the cookie it codes with.
    EXPECT_FALSE(a.Bytes(FourCC("kuki")).empty());
}

TEST(StdAudioSettings, TheSettingsAsAStringAndAsText) {
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
    BKStringRef s = nullptr;
    ASSERT_EQ(SCCopySettingsAsBKString(a.ci, &s), kErrNone);
    ASSERT_NE(s, nullptr);
    // Zeroed at the start and passed with its size; the conversion is asserted, so text that does
    // not fit fails the test here.
    char text[512] = {};
    ASSERT_TRUE(BKStringGetCString(s, text, sizeof text, kBKStringEncodingUTF8));
    // The string came from a copy call, so the reference is the test's to release. The text has
    // its own storage and stays usable.
    BKRelease(s);
    // Looks for the rate alone, which leaves the rest of the wording free to change.
    EXPECT_NE(std::string(text).find("44.1"), std::string::npos) << text;
    Handle h = nullptr;
    ASSERT_EQ(SCGetSettingsAsText(a.ci, &h), kErrNone);
    ASSERT_NE(h, nullptr);
    const std::vector<uint8_t> bytes = HandleBytes(h);
    DisposeHandle(h);
    // The handle's whole length is compared, so a terminating zero counted in its size would make
    // the two differ.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(text));
    // Both calls must turn down a missing result pointer with an error instead of writing through
    // it.
    EXPECT_EQ(SCGetSettingsAsText(a.ci, nullptr), kErrParam);
    EXPECT_EQ(SCCopySettingsAsBKString(a.ci, nullptr), kErrParam);
}

}  // namespace

#include "compression/audio/std_audio_internal.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"

namespace {

// Takes over the values: each is released once the dictionary has it, so calls can be nested
// without naming the parts. The caller releases just the outermost object. A value needed
// afterwards would have to be retained first.
BKMutableDictionaryRef Dict(std::initializer_list<std::pair<const char*, BKTypeRef>> entries) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
    for (const auto& [key, value] : entries) {
        BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
        BKDictionarySetValue(d, k, value);
        BKRelease(k);
        BKRelease(value);
    }
    return d;
}
// Returns a new reference, meant to be handed straight to Dict or Arr, which release it.
BKTypeRef S(const char* s) {
    return BKStringCreateWithCString(nullptr, s, kBKStringEncodingUTF8);
}
BKTypeRef N(SInt32 v) {
    return BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
}
// Follows the same ownership rule as Dict.
BKMutableArrayRef Arr(std::initializer_list<BKTypeRef> values) {
    BKMutableArrayRef a = BKArrayCreateMutable(nullptr, 0);
    for (BKTypeRef v : values) {
        BKArrayAppendValue(a, v);
        BKRelease(v);
    }
    return a;
}

TEST(StdAudioSettings, TheCodecPaneRules) {
    using stdaudio::SettingsPaneFlags;
    // The first set of flags is left at its defaults, the second turns on all three, so each
    // parameter is judged under both extremes.
    const SettingsPaneFlags filtered{}, everything{true, true, true};
    // The hint steers the result: 0 or no hint at all is shown, 1 is advanced and 2 is hidden, and
    // both of these are left out while filtering. 'Sample Rate' is excluded despite its hint of 0,
    // so the key counts too.
    struct Case {
        const char* what;
        BKTypeRef parameter;
        bool excludedFiltered, excludedAll, advanced;
    } cases[] = {
        {"a plain parameter", Dict({{"key", S("Bit Rate")}, {"hint", N(0)}}), false, false, false},
        {"one the pane's own controls set", Dict({{"key", S("Sample Rate")}, {"hint", N(0)}}), true, false, false},
        {"an advanced one", Dict({{"key", S("Mode")}, {"hint", N(1)}}), true, false, true},
        {"a hidden one", Dict({{"key", S("Secret")}, {"hint", N(2)}}), true, false, false},
        {"one without a hint", Dict({{"key", S("Other")}}), false, false, false},
    };
    for (const Case& k : cases) {
        // Starts as the opposite of what is expected, so the function has to write the answer in
        // both directions.
        bool advanced = !k.advanced;
        EXPECT_EQ(stdaudio::SettingsParamShouldBeExcluded(&filtered, k.parameter, &advanced), k.excludedFiltered)
            << k.what;
        EXPECT_EQ(advanced, k.advanced) << k.what;
        // The advanced answer is optional, and null is accepted for it.
        EXPECT_EQ(stdaudio::SettingsParamShouldBeExcluded(&everything, k.parameter, nullptr), k.excludedAll) << k.what;
        BKRelease(k.parameter);
    }
    // With nothing to judge, the answer is to exclude.
    EXPECT_TRUE(stdaudio::SettingsParamShouldBeExcluded(nullptr, nullptr, nullptr));
    // A sample-rate stage never has parameters to show while filtering.
    BKMutableDictionaryRef src = Dict({{"converter", S("SampleRateConverter")},
                                       {"parameters", Arr({Dict({{"key", S("Complexity")}, {"hint", N(0)}})})}});
    // The parameter has hint 0, like the plain one in the table, so the refusal comes from the
    // converter it belongs to.
    EXPECT_FALSE(stdaudio::SettingsConverterHasParams(&filtered, src, nullptr));
    EXPECT_TRUE(stdaudio::SettingsConverterHasParams(&everything, src, nullptr));
    BKRelease(src);
    BKMutableDictionaryRef codec = Dict({{"converter", S("CodecConverter")},
                                         {"parameters", Arr({Dict({{"key", S("Quality")}, {"hint", N(0)}}),
                                                             Dict({{"key", S("Mode")}, {"hint", N(1)}})})}});
    // Neither parameter is to be shown while filtering, 'Quality' with its hint of 0 included, yet
    // 'Mode' with hint 1 must still be reported. The result and this answer are independent.
    bool hasAdvanced = false;
    EXPECT_FALSE(stdaudio::SettingsConverterHasParams(&filtered, codec, &hasAdvanced));
    EXPECT_TRUE(hasAdvanced);
    BKRelease(codec);
}

TEST(StdAudioSettings, SettingAParameterOfTheCodecSettings) {
    // An array of converters, each with an array of parameters. 'Quality' has a current value that
    // can be replaced, while 'Bit Rate' deliberately has none.
    BKMutableArrayRef settings =
        Arr({Dict({{"converter", S("CodecConverter")},
                   {"parameters", Arr({Dict({{"key", S("Quality")}, {"current value", N(1)}}),
                                       Dict({{"key", S("Bit Rate")}})})}})});
    // Changes the nested dictionary in place, from 1 to 2; the array passed in is the one examined
    // below.
    EXPECT_EQ(stdaudio::SettingsSetParameter(settings, "CodecConverter", "Quality", 2), kErrNone);
    // Writing the settings as XML gives a plain text to search. The 1 above was the sole number in
    // them, so an integer 2 can come from this set alone.
    BKDataRef xml = nullptr;
    ASSERT_EQ(BKPropertyListCreateXMLData(settings, &xml), kErrNone);
    // Built from pointer and length, as the data need not end in a zero.
    const std::string text(reinterpret_cast<const char*>(BKDataGetBytePtr(xml)), BKDataGetLength(xml));
    BKRelease(xml);
    EXPECT_NE(text.find("<integer>2</integer>"), std::string::npos) << text;
    // A parameter must match on converter and key and already have a current value; a missing one
    // is not added. Null names are a different error from names that match nothing.
    struct Case {
        const char* converter;
        const char* key;
        VYStatus err;
    } cases[] = {
        {"CodecConverter", "Bit Rate", kErrCodecSettingNotFound},  // the key, without a current value
        {"CodecConverter", "Nothing", kErrCodecSettingNotFound},
        {"OtherConverter", "Quality", kErrCodecSettingNotFound},
        {nullptr, "Quality", kErrParam},
        {"CodecConverter", nullptr, kErrParam},
    };
    for (const Case& k : cases)
        EXPECT_EQ(stdaudio::SettingsSetParameter(settings, k.converter, k.key, 0), k.err);
    EXPECT_EQ(stdaudio::SettingsSetParameter(nullptr, "CodecConverter", "Quality", 0), kErrParam);
    BKRelease(settings);
}

}  // namespace

namespace {

using namespace stdaudio_test;

// Cookies and codec data whose atoms claim more than they hold: each walk ends at the first atom that
// does not lie inside what remains, with a status or the cookie as it stands, and reads nothing past it.
TEST(StdAudioSettings, WalksOfCookiesAndCodecDataStopAtAtomsThatPassTheirEnd) {
    // Lays out headers whose size fields are written as given, whatever room there is; the total
    // alone decides how many bytes really exist.
    auto atoms = [](std::initializer_list<std::pair<UInt32, OSType>> heads, size_t total) {
        std::vector<uint8_t> b(total, 0);
        size_t at = 0;
        for (const auto& [size, type] : heads) {
            // Leaves out a header that would not fit, so the helper itself stays inside its
            // buffer.
            if (at + 8 > b.size()) break;
            StoreBE32(&b[at], size);
            StoreBE32(&b[at + 4], type);
            // The headers stand 12 bytes apart, 8 of header and 4 of data, regardless of the size
            // claimed. In the second row the first atom's 12 is true, so a walk reaches the 'esds'
            // at offset 12, which claims 0xFFFFFFFF with 16 bytes left.
            at += 12;
        }
        return b;
    };
    // The third row is of another kind: 9 lies within its 13 bytes but leaves a single byte of
    // data, and then 4 bytes, too few for another header.
    const std::vector<std::vector<uint8_t>> hostile = {
        atoms({{0x7FFFFFF0, FourCC("frma")}}, 16),
        atoms({{12, FourCC("srcq")}, {0xFFFFFFFF, FourCC("esds")}}, 28),
        atoms({{9, FourCC("enda")}}, 13),
        atoms({{20, FourCC("esds")}}, 16),
    };
    for (const std::vector<uint8_t>& cookie : hostile) {
        // As a source cookie of an AAC source, as an output cookie, and as classic codec data.
        StdAudio a;
        ASSERT_EQ(a.Set(FourCC("isbd"), Coded(44100, 2, FourCC("aac "))), kErrNone);
        // No status is checked for this or the other two uses, since either accepting or refusing
        // the bytes is allowed.
        a.SetBytes(FourCC("ikki"), cookie);
        StdAudio b;
        ASSERT_EQ(b.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
        // The output has to be AAC before an output cookie is given to it.
        ASSERT_EQ(b.Set(FourCC("osbd"), Coded(44100, 2, FourCC("aac "))), kErrNone);
        b.SetBytes(FourCC("kuki"), cookie);
        StdAudio c;
        ASSERT_EQ(c.Set(FourCC("isbd"), Linear(44100, 2, 16, kBE | kSI)), kErrNone);
        ApplyContainer(c, ClassicContainer(FourCC("mp4a"), 16, 2, 0xAC440000, cookie));
        // Each instance still answers for its setup.
        for (const StdAudio* x : {&a, &b, &c})
            EXPECT_FALSE(State(*x).empty());
    }
}

}  // namespace
