// The standard sound compression component's settings: the selector table, fresh values and the
// per-type checks, the settings state and the atom container in both directions, the compressor
// lists, the settings text; outside truth from the audio component, which reads the same classic
// atoms, and from ffprobe, which reads a movie encoded with the chosen settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/sound/std_sound_compression.h"
#include "compression/sound/std_sound_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/compression/sound/test_sound_compressor.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace stdsound_test;

// Rates are 16.16 fixed point, whole hertz in the upper half: 44100 is 0xAC44, so 44.1 kHz is
// 0xAC440000. That has the top bit set and would be negative in a signed 32-bit type, hence the
// unsigned literals and shifts.
constexpr UnsignedFixed k44100 = 0xAC440000, k8000 = 8000u << 16, k22050 = 22050u << 16;

// Owns one open instance of the component for the length of a scope. Copying is deleted because
// two copies would close the same instance twice. The helpers use EXPECT rather than ASSERT, since
// gtest's fatal assertions only compile in functions returning void and these return values; a
// failed call is reported and the helper goes on.
struct StdSound {
    ComponentInstance ci = nullptr;
    StdSound() {
        // Runs for each instance, so a test that only needs an instance needs no setup of its own.
        // Tests that create compressors or change Gestalt before opening one call
        // VistrelInitialize themselves first.
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardSoundCompressionSubType, &ci), kErrNone);
    }
    ~StdSound() { CloseComponent(ci); }
    StdSound(const StdSound&) = delete;
    StdSound& operator=(const StdSound&) = delete;

    // The component gets only an untyped pointer, so T has to be the type the item is stored as:
    // UInt16 for sample size and channels, UnsignedFixed for rates, UInt8 for the allow flags.
    template <class T>
    T Get(OSType type) const {
        // Zeroed first, so a refused read returns zeros instead of stack contents.
        T value{};
        EXPECT_EQ(SCGetInfo(ci, type, &value), kErrNone) << FourCCString(type);
        return value;
    }
    // Hands the status back unchecked because many callers expect a refusal. The value is taken by
    // copy to give the call an address to read from.
    template <class T>
    VYStatus Set(OSType type, T value) const {
        return SCSetInfo(ci, type, &value);
    }
    // Reads an item that comes back as a new handle, which the caller has to dispose of. A nil
    // handle and a handle of zero bytes both give an empty vector here; use HasCodecData where
    // that difference matters.
    std::vector<uint8_t> HandleItem(OSType type) const {
        Handle h = nullptr;
        EXPECT_EQ(SCGetInfo(ci, type, &h), kErrNone) << FourCCString(type);
        std::vector<uint8_t> b;
        if (h) b.assign(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
        DisposeHandle(h);
        return b;
    }
    // Tells compressor data that is absent from data that is present, by the handle being nil or
    // not, without looking at its size.
    bool HasCodecData() const {
        Handle h = nullptr;
        EXPECT_EQ(SCGetInfo(ci, kSCCodecSettingsType, &h), kErrNone);
        const bool has = h != nullptr;
        DisposeHandle(h);
        return has;
    }
    // Passes the address of a handle, as handle items require, and disposes of that handle
    // straight after the call. Reading the item back later therefore also shows that the component
    // keeps a copy of its own. An empty vector makes a handle of zero bytes, not nil, and for the
    // compressor type list those two mean different things.
    VYStatus SetBytes(OSType type, const std::vector<uint8_t>& bytes) const {
        Handle h = nullptr;
        EXPECT_EQ(PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())), kErrNone);
        const VYStatus err = SCSetInfo(ci, type, &h);
        DisposeHandle(h);
        return err;
    }
    // Copies the container's bytes out before disposing of it, so tests can compare containers
    // byte for byte, write them to a file or feed them to another instance.
    std::vector<uint8_t> Container() const {
        VYAtomContainer c = nullptr;
        EXPECT_EQ(SCGetSettingsAsAtomContainer(ci, &c), kErrNone);
        std::vector<uint8_t> b(reinterpret_cast<uint8_t*>(*c), reinterpret_cast<uint8_t*>(*c) + GetHandleSize(c));
        VYDisposeAtomContainer(c);
        return b;
    }
    // Rebuilds a container from flat bytes and applies it. The container belongs to this helper
    // and goes away after the call, whatever status came back.
    VYStatus ApplyContainer(const std::vector<uint8_t>& bytes) const {
        VYAtomContainer c = nullptr;
        EXPECT_EQ(VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &c), kErrNone);
        const VYStatus err = SCSetSettingsFromAtomContainer(ci, c);
        VYDisposeAtomContainer(c);
        return err;
    }
    // The text in the handle has no terminating zero to rely on, so its length is taken from the
    // handle's size.
    std::string Text() const {
        Handle h = nullptr;
        EXPECT_EQ(SCGetSettingsAsText(ci, &h), kErrNone);
        std::string s;
        if (h) s.assign(*h, static_cast<size_t>(GetHandleSize(h)));
        DisposeHandle(h);
        return s;
    }
};

// Bytes of records and atoms, big-endian.
struct Bytes {
    // Each method appends here and returns the object, so calls chain. Reading b at the end of a
    // chain copies the vector out before the temporary Bytes is destroyed.
    std::vector<uint8_t> b;
    // Shifts by 24, 16, 8 and 0, so the high byte goes first on a host of either byte order:
    // 0x01020304 is appended as 01 02 03 04.
    Bytes& u32(UInt32 v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    Bytes& u16(UInt16 v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // The size field counts its own 8-byte header: a UInt16 payload gives a record of size 10, a
    // UInt32 payload one of size 12.
    Bytes& record(OSType type, const std::vector<uint8_t>& data) {
        return u32(static_cast<UInt32>(8 + data.size())).u32(type).raw(data);
    }
};

// One atom of 12 bytes: size, type and the format it names. A container's compressor data is
// matched to the chosen format by this last field.
std::vector<uint8_t> Frma(OSType format) {
    return Bytes().u32(12).u32(FourCC("frma")).u32(format).b;
}

// Compressor data for a format: its 'frma' and one atom of options, ended by a terminator.
std::vector<uint8_t> CodecData(OSType format) {
    // 32 bytes in all: 12 of 'frma', 12 of options and a terminator of size 8 and type 0. Being
    // longer than 12 bytes, it is searched for its 'frma' when it arrives in a container.
    return Bytes().raw(Frma(format)).u32(12).u32(FourCC("optn")).u32(0x01020304).u32(8).u32(0).b;
}

TEST(StdSoundFrame, SelectorTableAndVersion) {
    StdSound s;
    // The same number has to appear in the 'vers' atom of a written container, which the
    // round-trip test checks.
    EXPECT_EQ(GetComponentVersion(s.ci), 0x00030014L);
    // Refused selectors stand right beside accepted ones, such as 0x1c and 0x1d or 0x0a and 0x0b,
    // so a range that grows or shrinks by one at those places shows up.
    struct Case {
        SInt16 selector;
        VYStatus canDo;
    } cases[] = {
        {-1, 1}, {-2, 1}, {-3, 1}, {-4, 1}, {-5, 0}, {-6, 0}, {0x0a, 1}, {0x0b, 0}, {0x0e, 0}, {0x15, 1},
        {0x16, 1}, {0x1a, 1}, {0x1b, 1}, {0x1c, 1}, {0x1d, 0}, {0x80, 0}, {0x82, 0}, {0x200, 0},
    };
    // This only asks what the component claims to support. The calls after it check that dispatch
    // itself refuses too, since the two answers could drift apart.
    for (const Case& k : cases) EXPECT_EQ(CallComponentCanDo(s.ci, k.selector), k.canDo) << k.selector;
    // Everything outside the table is refused, the standard range's compression calls among them.
    EXPECT_EQ(SCCompressSequenceEnd(s.ci), kErrBadComponentSelector);
    EXPECT_EQ(SCAudioReset(s.ci), kErrBadComponentSelector);
    EXPECT_EQ(CallComponent(s.ci, kComponentTargetSelect, static_cast<ComponentInstance>(nullptr)), kErrBadComponentSelector);
}

TEST(StdSoundSettings, AFreshInstanceReadsTheDefaults) {
    StdSound s;
    EXPECT_EQ(s.Get<OSType>(kSCSoundCompressionType), FourCC("twos"));
    EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundSampleRateType), k44100);
    EXPECT_EQ(s.Get<UInt16>(kSCSoundSampleSizeType), 16);
    EXPECT_EQ(s.Get<UInt16>(kSCSoundChannelCountType), 2);
    // 0 stands for no separate input rate; an input rate equal to the output rate reads the same
    // way.
    EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundInputSampleRateType), 0u);
    EXPECT_EQ(s.Get<UInt32>(kSCPreferenceFlagsType), 0x20u);
    EXPECT_FALSE(s.HasCodecData());
    EXPECT_TRUE(s.HandleItem(kSCCodecTypeListType).empty());
    // A null destination is refused before anything is written through it.
    EXPECT_EQ(SCGetInfo(s.ci, kSCSoundCompressionType, nullptr), kErrParam);
    // The address of s merely serves as a non-null destination. An unknown type has to be refused
    // before any write, or the instance kept in s would be overwritten.
    EXPECT_EQ(SCGetInfo(s.ci, FourCC("sptl"), &s), kErrSCNoSettingsItem);
    Handle h = nullptr;
    // The list of available compressors is worked out by the component and can only be read, so
    // setting it gets the same answer as a type it doesn't know.
    EXPECT_EQ(SCSetInfo(s.ci, kSCAvailableCompressorListType, &h), kErrSCNoSettingsItem);
}

// Each row runs on a fresh instance, so after a refusal the readback is the default: 12 bits is
// refused and 16 still reads back, 3 channels is refused and 2 does.
TEST(StdSoundSettings, EachTypeChecksWhatItIsGiven) {
    struct Case {
        const char* what;
        OSType type;
        UInt32 value;
        VYStatus status;
        UInt32 readsBack;  // what the type reads afterwards
    } cases[] = {
        {"'NONE' is the uncompressed format", kSCSoundCompressionType, FourCC("NONE"), kErrNone, FourCC("raw ")},
        {"an installed compressor", kSCSoundCompressionType, FourCC("ulaw"), kErrNone, FourCC("ulaw")},
        {"0 reads as 'twos'", kSCSoundCompressionType, 0, kErrNone, FourCC("twos")},
        {"no compressor of the format", kSCSoundCompressionType, FourCC("zzzz"), kErrCantFindHandler, FourCC("twos")},
        {"8 bits", kSCSoundSampleSizeType, 8, kErrNone, 8},
        {"12 bits", kSCSoundSampleSizeType, 12, kErrParam, 16},
        {"mono", kSCSoundChannelCountType, 1, kErrNone, 1},
        {"3 channels", kSCSoundChannelCountType, 3, kErrParam, 2},
        {"0xFFFF channels, unsigned", kSCSoundChannelCountType, 0xFFFF, kErrParam, 2},
        {"any rate is kept", kSCSoundSampleRateType, 0xFFFF0000u, kErrNone, 0xFFFF0000u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        StdSound s;
        if (k.type == kSCSoundCompressionType) {
            // Data is put in place first so that its loss can be seen. An accepted format leaves
            // it alone even when it belongs to another one: after 'NONE' the 'ulaw' data is still
            // there. A container is stricter and drops data that doesn't match its format.
            ASSERT_EQ(s.SetBytes(kSCCodecSettingsType, CodecData(FourCC("ulaw"))), kErrNone);
            EXPECT_EQ(s.Set<OSType>(k.type, k.value), k.status);
            EXPECT_EQ(s.Get<OSType>(k.type), k.readsBack);
            // A refused format takes the compressor data with it.
            EXPECT_EQ(s.HasCodecData(), k.status == kErrNone);
        } else if (k.type == kSCSoundSampleRateType) {
            EXPECT_EQ(s.Set<UnsignedFixed>(k.type, k.value), k.status);
            EXPECT_EQ(s.Get<UnsignedFixed>(k.type), k.readsBack);
        } else {
            // These two items are 16 bits wide, so the table's value is narrowed before the call.
            // 0xFFFF arrives as 65535 channels and must fail the upper bound, not slip through as
            // -1.
            EXPECT_EQ(s.Set<UInt16>(k.type, static_cast<UInt16>(k.value)), k.status);
            EXPECT_EQ(s.Get<UInt16>(k.type), k.readsBack);
        }
    }
}

TEST(StdSoundSettings, WithoutSoundCompressionOnlyTheUncompressedFormatIsTaken) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // 0x8 and 0xC differ only in bit 0x4, which the component needs to see before it accepts
    // compressed formats. Setting it has to come after VistrelInitialize and before the instance
    // is opened.
    VYSetGestalt(FourCC("snd "), 0x8);
    StdSound s;
    // Put to 0xC as soon as the instance is open. The refusals below still happen, so the
    // component looks at the value when it is opened and not at each set; this also keeps the
    // reduced value from reaching later tests.
    VYSetGestalt(FourCC("snd "), 0xC);
    ASSERT_EQ(s.SetBytes(kSCCodecSettingsType, CodecData(FourCC("ulaw"))), kErrNone);
    EXPECT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("ulaw")), kErrParam);
    EXPECT_FALSE(s.HasCodecData());
    // Even 'twos', the format a fresh instance reads, can't be set explicitly in this state; only
    // the uncompressed format passes.
    EXPECT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("twos")), kErrParam);
    EXPECT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("NONE")), kErrNone);
    EXPECT_EQ(s.Get<OSType>(kSCSoundCompressionType), FourCC("raw "));
}

TEST(StdSoundSettings, AnInputRateEqualToTheRateReadsZeroAndIsNotSaved) {
    StdSound s;
    ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundSampleRateType, k22050), kErrNone);
    ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundInputSampleRateType, k22050), kErrNone);
    // The stored input rate equals the output rate, so it adds nothing and reads as 0.
    EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundInputSampleRateType), 0u);
    const std::vector<uint8_t> state = s.HandleItem(kSCSettingsStateType);
    // The exact layout: records of 12, 10, 10 and 12 bytes and a 4-byte zero as the end mark, 48
    // bytes in all. There is neither an 'ssir' nor a 'cdec' record, because an input rate that
    // reads 0 and absent compressor data are left out.
    EXPECT_EQ(state, Bytes()
                         .record(FourCC("ssrt"), Bytes().u32(k22050).b)
                         .record(FourCC("ssss"), Bytes().u16(16).b)
                         .record(FourCC("sscc"), Bytes().u16(2).b)
                         .record(FourCC("ssct"), Bytes().u32(FourCC("twos")).b)
                         .u32(0)
                         .b);
    const std::vector<uint8_t> c = s.Container();
    VYAtomContainer h = nullptr;
    ASSERT_EQ(VYNewAtomContainerFromBytes(c.data(), c.size(), &h), kErrNone);
    const VYAtom soun = VYFindChildByID(h, kParentAtomIsContainer, FourCC("soun"), 1, nullptr);
    // VYFindChildByID gives 0 when no such atom exists.
    EXPECT_EQ(VYFindChildByID(h, soun, FourCC("ssir"), 1, nullptr), 0);
    VYDisposeAtomContainer(h);
    // A different input rate is saved in both.
    ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundInputSampleRateType, k44100), kErrNone);
    const std::vector<uint8_t> withInput = s.HandleItem(kSCSettingsStateType);
    // The 'ssrt' record fills bytes 0 to 11, so 'ssir' has its size at 12, its type at 16 and its
    // value at 20. The length check keeps those reads inside the vector.
    ASSERT_GE(withInput.size(), 24u);
    EXPECT_EQ(LoadBE32(withInput.data() + 16), FourCC("ssir"));
    EXPECT_EQ(LoadBE32(withInput.data() + 20), k44100);
}

TEST(StdSoundSettings, SettingsStatesApplyAsTheirRecordsSay) {
    const std::vector<uint8_t> codec = CodecData(FourCC("ulaw"));
    // Records in the order the component writes them and without an input rate. Both are needed
    // for the byte-for-byte comparison at the end of the test.
    const std::vector<uint8_t> full = Bytes()
                                          .record(FourCC("ssrt"), Bytes().u32(k8000).b)
                                          .record(FourCC("ssss"), Bytes().u16(8).b)
                                          .record(FourCC("sscc"), Bytes().u16(1).b)
                                          .record(FourCC("ssct"), Bytes().u32(FourCC("ulaw")).b)
                                          .record(FourCC("cdec"), codec)
                                          .u32(0)
                                          .b;
    // A channel count of 1 is the marker in the rows with damaged or foreign records. Placed
    // before a bad record, it must have been applied when the walk stops; placed after a skipped
    // one, it shows that the walk went on. The nil column tells a nil handle from one holding
    // bytes, and the format, rate, channels and codec columns are what reads back afterwards.
    struct Case {
        const char* what;
        std::vector<uint8_t> state;
        bool nil;
        OSType format;
        UnsignedFixed rate;
        UInt16 channels;
        std::vector<uint8_t> codec;
    } cases[] = {
        {"a whole state", full, false, FourCC("ulaw"), k8000, 1, codec},
        {"only the end mark", Bytes().u32(0).b, false, FourCC("twos"), k44100, 2, {}},
        {"nil", {}, true, FourCC("twos"), k44100, 2, {}},
        {"a rejected format drops the data that follows",
         Bytes().record(FourCC("ssct"), Bytes().u32(FourCC("zzzz")).b).record(FourCC("cdec"), codec).u32(0).b, false,
         FourCC("twos"), k44100, 2, {}},
        {"a record past the handle ends the walk",
         Bytes().record(FourCC("sscc"), Bytes().u16(1).b).u32(400).u32(FourCC("ssrt")).u32(k8000).b, false,
         FourCC("twos"), k44100, 1, {}},
        {"a record under its header ends the walk",
         Bytes().record(FourCC("sscc"), Bytes().u16(1).b).u32(4).u32(FourCC("ssrt")).u32(k8000).u32(0).b, false,
         FourCC("twos"), k44100, 1, {}},
        {"data shorter than its type is skipped",
         Bytes().record(FourCC("ssrt"), Bytes().u16(1).b).record(FourCC("sscc"), Bytes().u16(1).b).u32(0).b, false,
         FourCC("twos"), k44100, 1, {}},
        {"no end mark: the walk ends with the handle", Bytes().record(FourCC("sscc"), Bytes().u16(1).b).u16(0).b,
         false, FourCC("twos"), k44100, 1, {}},
        {"handle items are not taken from bytes",
         Bytes().record(FourCC("ctyl"), Bytes().u32(0x41414141).u32(0x41414141).b)
             .record(FourCC("xprc"), std::vector<uint8_t>(44, 0x41))
             .record(FourCC("sscc"), Bytes().u16(1).b)
             .u32(0)
             .b,
         false, FourCC("twos"), k44100, 1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        StdSound s;
        // Settings from before: replaced entirely.
        ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundInputSampleRateType, k22050), kErrNone);
        // A list with one entry, to show how the two kinds of state differ: a nil state clears the
        // compressor type list, while a state made of bytes leaves it, as such bytes can't carry
        // handle items.
        ASSERT_EQ(s.SetBytes(kSCCodecTypeListType, Bytes().u32(0).b), kErrNone);
        if (k.nil) {
            // The address of a nil handle is passed, not a null pointer: the item is given, and
            // its value is nil.
            Handle nil = nullptr;
            EXPECT_EQ(SCSetInfo(s.ci, kSCSettingsStateType, &nil), kErrNone);
            EXPECT_TRUE(s.HandleItem(kSCCodecTypeListType).empty());
        } else {
            EXPECT_EQ(s.SetBytes(kSCSettingsStateType, k.state), kErrNone);
            EXPECT_FALSE(s.HandleItem(kSCCodecTypeListType).empty());
        }
        EXPECT_EQ(s.Get<OSType>(kSCSoundCompressionType), k.format);
        EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundSampleRateType), k.rate);
        EXPECT_EQ(s.Get<UInt16>(kSCSoundChannelCountType), k.channels);
        EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundInputSampleRateType), 0u);
        // Expected data of {} matches both nil and zero bytes, as HandleItem returns an empty
        // vector for either.
        EXPECT_EQ(s.HandleItem(kSCCodecSettingsType), k.codec);
    }
    // What a state says, the state written again says byte for byte.
    StdSound s;
    ASSERT_EQ(s.SetBytes(kSCSettingsStateType, full), kErrNone);
    EXPECT_EQ(s.HandleItem(kSCSettingsStateType), full);
}

// A container of the atoms given under 'soun'.
std::vector<uint8_t> SoundContainer(const std::vector<std::pair<OSType, std::vector<uint8_t>>>& atoms) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom soun = 0;
    // The parent atom holds no data of its own; its children are the settings. It and the atoms
    // below use ID 1, the ID under which the tests look atoms up in containers the component
    // writes.
    EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("soun"), 1, 0, 0, nullptr, &soun), kErrNone);
    for (const auto& [type, data] : atoms)
        EXPECT_EQ(VYInsertChild(c, soun, type, 1, 0, static_cast<int32_t>(data.size()), data.data(), nullptr),
                  kErrNone);
    std::vector<uint8_t> b(reinterpret_cast<uint8_t*>(*c), reinterpret_cast<uint8_t*>(*c) + GetHandleSize(c));
    VYDisposeAtomContainer(c);
    return b;
}

TEST(StdSoundPersistence, ContainersKeepOrDropCompressorDataByTheirFormat) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // A format is accepted only if a compressor for it is installed, so this one has to exist
    // while the rows run. Without it 'tsc1' would be turned down just like 'zzzz' and the rows
    // that keep data would fail.
    TestCompressor foreign(Spec(FourCC("tsc1")));
    // The data set beforehand names a third format, 'tsc2', so the result tells old data that was
    // kept from new data that was taken. It also shows that only a 'cdec' arriving in the
    // container is matched to the format; data already held isn't checked again.
    const std::vector<uint8_t> mine = CodecData(FourCC("tsc1")), before = CodecData(FourCC("tsc2"));
    auto format = [](OSType f) { return std::pair{FourCC("ssct"), Bytes().u32(f).b}; };
    auto cdec = [](const std::vector<uint8_t>& d) { return std::pair{FourCC("cdec"), d}; };
    // The row with the oversized atom holds 16 bytes, so it is past the 12-byte shortcut and gets
    // walked. Its first atom claims 0x7FFFFFF0 bytes, the walk stops without finding a foreign
    // 'frma', and the data is kept. A short 'ssrt' fails the whole call here with kErrParam,
    // whereas a settings state just skips a record that is too short.
    struct Case {
        const char* what;
        std::vector<uint8_t> container;
        VYStatus status;
        std::vector<uint8_t> codec;  // the 'wave' extension afterwards ("before": the one set first)
    } cases[] = {
        {"its own 'frma'", SoundContainer({format(FourCC("tsc1")), cdec(mine)}), kErrNone, mine},
        {"another format's 'frma'", SoundContainer({format(FourCC("tsc1")), cdec(CodecData(FourCC("mp4a")))}),
         kErrNone, {}},
        {"'ulaw' drops whatever it holds", SoundContainer({format(FourCC("ulaw")), cdec(CodecData(FourCC("ulaw")))}),
         kErrNone, {}},
        {"no 'ssct'", SoundContainer({cdec(mine)}), kErrNone, {}},
        {"a rejected 'ssct'", SoundContainer({format(FourCC("zzzz")), cdec(mine)}), kErrNone, {}},
        {"no 'cdec' keeps the data there was", SoundContainer({format(FourCC("tsc1"))}), kErrNone, before},
        {"'cdec' of 12 bytes or less is taken whole", SoundContainer({format(FourCC("tsc1")), cdec(Frma(0))}),
         kErrNone, Frma(0)},
        {"an atom claiming more than remains ends the walk",
         SoundContainer({format(FourCC("tsc1")), cdec(Bytes().u32(0x7FFFFFF0).u32(FourCC("frma")).u32(0).u32(0).b)}),
         kErrNone, Bytes().u32(0x7FFFFFF0).u32(FourCC("frma")).u32(0).u32(0).b},
        {"no 'soun' changes nothing", Bytes().b, kErrNone, before},
        {"a short 'ssrt' is refused", SoundContainer({format(FourCC("tsc1")), {FourCC("ssrt"), {1, 2}}}), kErrParam,
         before},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        StdSound s;
        ASSERT_EQ(s.SetBytes(kSCCodecSettingsType, before), kErrNone);
        std::vector<uint8_t> bytes = k.container;
        // An empty vector marks the row without 'soun'. It is run with a real container that has
        // no atoms, not with one built from zero bytes.
        if (bytes.empty()) {
            VYAtomContainer empty = nullptr;
            ASSERT_EQ(VYNewAtomContainer(&empty), kErrNone);
            EXPECT_EQ(SCSetSettingsFromAtomContainer(s.ci, empty), k.status);
            VYDisposeAtomContainer(empty);
        } else {
            EXPECT_EQ(s.ApplyContainer(bytes), k.status);
        }
        EXPECT_EQ(s.HandleItem(kSCCodecSettingsType), k.codec);
    }
}

TEST(StdSoundPersistence, AContainerWrittenAndReadBackGivesTheSameSettings) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // Has to outlive both instances: a sets this format directly, and b must be able to accept it
    // from the container.
    TestCompressor tsc1(Spec(FourCC("tsc1")));
    StdSound a;
    // Every value set here differs from what a fresh instance reads, so a setting lost on the way
    // would show as a default in b. The format goes first because a refused format would discard
    // compressor data.
    ASSERT_EQ(a.Set<OSType>(kSCSoundCompressionType, FourCC("tsc1")), kErrNone);
    ASSERT_EQ(a.Set<UnsignedFixed>(kSCSoundSampleRateType, k22050), kErrNone);
    // Differs from the 22050 set above; an equal input rate would be left out and 'ssir' would be
    // missing from the order checked below.
    ASSERT_EQ(a.Set<UnsignedFixed>(kSCSoundInputSampleRateType, k44100), kErrNone);
    ASSERT_EQ(a.Set<UInt16>(kSCSoundSampleSizeType, 8), kErrNone);
    ASSERT_EQ(a.Set<UInt16>(kSCSoundChannelCountType, 1), kErrNone);
    ASSERT_EQ(a.SetBytes(kSCCodecSettingsType, CodecData(FourCC("tsc1"))), kErrNone);
    const std::vector<uint8_t> written = a.Container();
    // The atoms in their order, big-endian, and the version.
    VYAtomContainer c = nullptr;
    ASSERT_EQ(VYNewAtomContainerFromBytes(written.data(), written.size(), &c), kErrNone);
    const VYAtom soun = VYFindChildByID(c, kParentAtomIsContainer, FourCC("soun"), 1, nullptr);
    std::vector<OSType> order;
    // Each call takes the previous atom and stores the next one in the same variable. Starting at
    // 0 gives the first child, and an error or a 0 ends the loop.
    for (VYAtom at = 0; VYNextChildAnyType(c, soun, at, &at) == kErrNone && at;) {
        VYAtomType type = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(c, at, &type, &id);
        EXPECT_EQ(id, 1);
        order.push_back(type);
    }
    // Not the order of the settings state: the container puts the format first and the rates after
    // it, while the state starts with the rate and has the format just ahead of 'cdec'.
    EXPECT_EQ(order, (std::vector<OSType>{FourCC("ssct"), FourCC("ssrt"), FourCC("ssir"), FourCC("ssss"),
                                          FourCC("sscc"), FourCC("cdec"), FourCC("vers")}));
    // Eight bytes: the component's version, then a 32-bit zero.
    uint8_t vers[8];
    ASSERT_EQ(VYCopyAtomDataToPtr(c, VYFindChildByID(c, soun, FourCC("vers"), 1, nullptr), false, 8, vers, nullptr),
              kErrNone);
    EXPECT_EQ(LoadBE32(vers), 0x00030014u);
    EXPECT_EQ(LoadBE32(vers + 4), 0u);
    VYDisposeAtomContainer(c);
    StdSound b;
    ASSERT_EQ(b.ApplyContainer(written), kErrNone);
    // The state covers the compressor data as well as the plain values. Comparing the containers
    // too shows that writing the same settings again gives the same bytes.
    EXPECT_EQ(b.HandleItem(kSCSettingsStateType), a.HandleItem(kSCSettingsStateType));
    EXPECT_EQ(b.Container(), written);
}

TEST(StdSoundPersistence, TheAudioComponentReadsOurContainerAsTheSameFormat) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // Two compressed and two uncompressed formats. The uncompressed ones become the same format ID
    // in the audio component, so the trip back has to tell them apart by other means.
    struct Case {
        OSType format;
        UnsignedFixed rate;
        UInt16 channels;
        UInt16 bits;
    } cases[] = {
        {FourCC("ulaw"), k8000, 1, 16},
        {FourCC("ima4"), k44100, 2, 16},
        {FourCC("twos"), k22050, 2, 16},
        {FourCC("raw "), k22050, 1, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(FourCCString(k.format));
        StdSound s;
        ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, k.format), kErrNone);
        ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundSampleRateType, k.rate), kErrNone);
        ASSERT_EQ(s.Set<UInt16>(kSCSoundChannelCountType, k.channels), kErrNone);
        ASSERT_EQ(s.Set<UInt16>(kSCSoundSampleSizeType, k.bits), kErrNone);
        const std::vector<uint8_t> written = s.Container();
        ComponentInstance audio = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType, &audio), kErrNone);
        VYAtomContainer c = nullptr;
        ASSERT_EQ(VYNewAtomContainerFromBytes(written.data(), written.size(), &c), kErrNone);
        EXPECT_EQ(SCSetSettingsFromAtomContainer(audio, c), kErrNone);
        VYDisposeAtomContainer(c);
        AudioStreamBasicDescription d{};
        ByteCount used = 0;
        ASSERT_EQ(VYGetComponentProperty(audio, kStdAudioPropertyClass, FourCC("osbd"), sizeof d, &d, &used), kErrNone);
        // 'twos' and 'raw ' are both linear PCM to the audio component; other formats keep their
        // own code.
        const OSType expected = k.format == FourCC("twos") || k.format == FourCC("raw ") ? kSonorelFormatLinearPCM
                                                                                          : k.format;
        EXPECT_EQ(d.mFormatID, expected);
        // The shift drops the fraction: 0x56220000 >> 16 is 22050.
        EXPECT_EQ(d.mSampleRate, static_cast<double>(k.rate >> 16));
        EXPECT_EQ(d.mChannelsPerFrame, k.channels);
        // Compared for linear PCM only. For a compressed format the chosen size isn't the size of
        // a coded sample: 'ulaw' is set to 16 bits here, yet ffprobe reports 8 for it in the next
        // test.
        if (expected == kSonorelFormatLinearPCM) {
            EXPECT_EQ(d.mBitsPerChannel, k.bits);
        }
        // And the audio component's classic atoms read back here as what was chosen.
        ASSERT_EQ(SCGetSettingsAsAtomContainer(audio, &c), kErrNone);
        // A fresh instance, so rates and channels that differ from the defaults can only have come
        // from the audio component's container.
        StdSound back;
        EXPECT_EQ(SCSetSettingsFromAtomContainer(back.ci, c), kErrNone);
        VYDisposeAtomContainer(c);
        CloseComponent(audio);
        EXPECT_EQ(back.Get<OSType>(kSCSoundCompressionType), k.format);
        EXPECT_EQ(back.Get<UnsignedFixed>(kSCSoundSampleRateType), k.rate);
        EXPECT_EQ(back.Get<UInt16>(kSCSoundChannelCountType), k.channels);
    }
}

TEST(StdSoundPersistence, AMovieEncodedWithTheChosenSettingsOpensInFfprobeWithThem) {
    // A missing tool or a missing ffprobe skips the test instead of failing it, as neither says
    // anything about the settings code.
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    // The sample size is left at its default of 16, so the last field of the probe text comes from
    // the format: 8 bits for mu-law and 4 for IMA.
    struct Case {
        OSType format;
        UnsignedFixed rate;
        UInt16 channels;
        const char* probe;  // codec, rate, channels, bits per coded sample
    } cases[] = {
        {FourCC("ulaw"), k8000, 1, "pcm_mulaw|8000|1|8"},
        {FourCC("ima4"), k44100, 2, "adpcm_ima_qt|44100|2|4"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(FourCCString(k.format));
        StdSound s;
        ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, k.format), kErrNone);
        ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundSampleRateType, k.rate), kErrNone);
        ASSERT_EQ(s.Set<UInt16>(kSCSoundChannelCountType, k.channels), kErrNone);
        const std::vector<uint8_t> written = s.Container();
        const std::string saved = dir.Join("sound.ac"), out = dir.Join("out.mov");
        FILE* f = std::fopen(saved.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(written.data(), 1, written.size(), f), written.size());
        // Closed before the tool starts, so that buffered bytes are in the file when another
        // process reads it. The second row writes to the same path, and "wb" truncates what the
        // first one left.
        std::fclose(f);
        const std::string movie = TestDataPath("/sound/", "aac_stereo.mov");
        const ToolRun run = RunVistrel("transcode " + ShellQuoted(movie) + " " + ShellQuoted(out) +
                                           " --audio-settings " + ShellQuoted(saved),
                                       true);
        ASSERT_EQ(run.status, 0) << run.out;
        // p=0 leaves out the section name and s sets the field separator. The bar is in quotes
        // because the shell would otherwise take it for a pipe.
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                                         "stream=codec_name,sample_rate,channels,bits_per_sample "
                                         "-of csv=p=0:s='|' " + ShellQuoted(out));
        ASSERT_EQ(probe.status, 0);
        EXPECT_EQ(probe.out, std::string(k.probe) + "\n");
    }
}

TEST(StdSoundLists, AvailableCompressorsFollowTheListAndTheFlags) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // The second argument is the compressor's flags. The low two bits are compared as a pair: 2
    // marks a variable bit rate, while 3, as in 'tsc1' below, does not. Bit 0x8 marks a compressor
    // that changes the rate.
    TestCompressor variable(Spec(FourCC("tvbr"), 0x2));
    TestCompressor rateChanging(Spec(FourCC("trch"), 0x8));
    TestCompressor listed(Spec(FourCC("tsc1"), 0x3));
    // The list is an array of OSType in host byte order, four bytes each, unlike the big-endian
    // bytes of states and atoms. It is copied with memcpy because a byte vector isn't an OSType
    // array.
    auto types = [](const std::vector<uint8_t>& b) {
        std::vector<OSType> t(b.size() / 4);
        std::memcpy(t.data(), b.data(), t.size() * 4);
        return t;
    };
    auto has = [](const std::vector<OSType>& t, OSType code) { return std::find(t.begin(), t.end(), code) != t.end(); };
    StdSound s;
    std::vector<OSType> all = types(s.HandleItem(kSCAvailableCompressorListType));
    // 'twos' and 'sowt' are not offered although 'twos' is the default format; 'raw ' stands for
    // the uncompressed choice.
    EXPECT_FALSE(has(all, FourCC("twos")));
    EXPECT_FALSE(has(all, FourCC("sowt")));
    EXPECT_TRUE(has(all, FourCC("ulaw")));
    EXPECT_TRUE(has(all, FourCC("ima4")));
    EXPECT_TRUE(has(all, FourCC("raw ")));
    EXPECT_TRUE(has(all, FourCC("tsc1")));  // low bits 3 are not the variable-bit-rate mark
    EXPECT_FALSE(has(all, FourCC("tvbr")));
    EXPECT_FALSE(has(all, FourCC("trch")));
    // The two flags work separately: each lets in one of the compressors that was missing above.
    ASSERT_EQ(s.Set<UInt8>(kSCAllowVariableBitRateType, 1), kErrNone);
    ASSERT_EQ(s.Set<UInt8>(kSCAllowRateChangeType, 1), kErrNone);
    all = types(s.HandleItem(kSCAvailableCompressorListType));
    EXPECT_TRUE(has(all, FourCC("tvbr")));
    EXPECT_TRUE(has(all, FourCC("trch")));
    // 'ctyl' narrows the list; an empty one leaves none.
    ASSERT_EQ(s.SetBytes(kSCCodecTypeListType, std::vector<uint8_t>{}), kErrNone);
    EXPECT_TRUE(s.HandleItem(kSCAvailableCompressorListType).empty());
    // In host order, because the component reads this list as OSType values. 'twos' is included to
    // show that the list can only narrow the choice: it reads back from 'ctyl' but isn't offered.
    OSType two[] = {FourCC("ima4"), FourCC("twos")};
    ASSERT_EQ(s.SetBytes(kSCCodecTypeListType, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(two),
                                                                    reinterpret_cast<uint8_t*>(two) + 8)),
              kErrNone);
    EXPECT_EQ(types(s.HandleItem(kSCAvailableCompressorListType)), std::vector<OSType>{FourCC("ima4")});
    EXPECT_EQ(types(s.HandleItem(kSCCodecTypeListType)), (std::vector<OSType>{FourCC("ima4"), FourCC("twos")}));
    // The unusable list holds each ruled-out compressor with its flags.
    ASSERT_EQ(s.Set<UInt8>(kSCAllowVariableBitRateType, 0), kErrNone);
    // Reaches into the instance's own storage, as the unusable list is checked through the
    // component's internal functions and fields. A change to StdSoundGlobals has to be followed
    // here.
    auto* g = static_cast<stdsound::StdSoundGlobals*>(GetComponentInstanceStorage(s.ci));
    ASSERT_EQ(stdsound::buildUnusableCompressorList(g), kErrNone);
    ASSERT_EQ(g->unusableCount, 1);
    stdsound::UnusableCompressor entry{};
    std::memcpy(&entry, *g->unusableCompressors, sizeof entry);
    EXPECT_EQ(entry.subtype, FourCC("tvbr"));
    EXPECT_EQ(entry.component, variable.component());
    EXPECT_EQ(entry.flags, 0x2u);
}

// The calls of the music-to-sound exporter, in its order: the format it renders, its preference and a
// list of linear formats, then the values and the container read back.
TEST(StdSoundSettings, TheMusicToSoundExportersCalls) {
    StdSound s;
    // The refused values come ahead of the accepted ones, so the reads further down must show the
    // last accepted value of each type. 22050 << 16 is 1445068800, which still fits a signed
    // 32-bit integer.
    struct Call {
        OSType type;
        SInt32 value;
        VYStatus status;
    } calls[] = {
        {kSCSoundChannelCountType, 3, kErrParam},  {kSCSoundChannelCountType, -1, kErrParam},
        {kSCSoundChannelCountType, 1, kErrNone},   {kSCSoundSampleRateType, 22050 << 16, kErrNone},
        {kSCSoundSampleSizeType, 24, kErrParam},   {kSCSoundSampleSizeType, 8, kErrNone},
        {kSCPreferenceFlagsType, 0x4, kErrNone},   {FourCC("aiff"), 0, kErrSCNoSettingsItem},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(FourCCString(c.type));
        // Channel count and sample size are passed as 16-bit values, the rest as 32-bit ones. As
        // SInt16, -1 has the bits 0xFFFF and is refused as a count of 65535.
        if (c.type == kSCSoundChannelCountType || c.type == kSCSoundSampleSizeType) {
            EXPECT_EQ(s.Set<SInt16>(c.type, static_cast<SInt16>(c.value)), c.status);
        } else {
            EXPECT_EQ(s.Set<SInt32>(c.type, c.value), c.status);
        }
    }
    const OSType linear[] = {FourCC("raw "), FourCC("twos")};
    ASSERT_EQ(s.SetBytes(kSCCodecTypeListType, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(linear),
                                                                    reinterpret_cast<const uint8_t*>(linear) + 8)),
              kErrNone);
    EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundSampleRateType), k22050);
    EXPECT_EQ(s.Get<UInt16>(kSCSoundSampleSizeType), 8);
    EXPECT_EQ(s.Get<UInt16>(kSCSoundChannelCountType), 1);
    // The flags given replace the default 0x20; they are not merged with it, which would read
    // 0x24.
    EXPECT_EQ(s.Get<UInt32>(kSCPreferenceFlagsType), 0x4u);
    StdSound back;
    ASSERT_EQ(back.ApplyContainer(s.Container()), kErrNone);
    EXPECT_EQ(back.Get<UnsignedFixed>(kSCSoundSampleRateType), k22050);
    EXPECT_EQ(back.Get<UInt16>(kSCSoundSampleSizeType), 8);
    EXPECT_EQ(back.Get<UInt16>(kSCSoundChannelCountType), 1);
    // A nil handle removes the list altogether, where a handle of zero bytes would leave a list
    // that allows no compressor.
    Handle none = nullptr;
    EXPECT_EQ(SCSetInfo(s.ci, kSCCodecTypeListType, &none), kErrNone);
    EXPECT_TRUE(s.HandleItem(kSCCodecTypeListType).empty());
}

TEST(StdSoundSettings, PlainItemsAreKeptAsGiven) {
    StdSound s;
    EXPECT_EQ(s.Set<UInt8>(kSCAllowVariableBitRateType, 1), kErrNone);
    EXPECT_EQ(s.Get<UInt8>(kSCAllowVariableBitRateType), 1);
    // A null pointer is accepted for this item and puts it back to 0, while the same pointer given
    // to SCGetInfo is an error.
    EXPECT_EQ(SCSetInfo(s.ci, kSCAllowVariableBitRateType, nullptr), kErrNone);
    EXPECT_EQ(s.Get<UInt8>(kSCAllowVariableBitRateType), 0);
    // Zero is kept as a real value and isn't replaced by the default 0x20.
    EXPECT_EQ(s.Set<UInt32>(kSCPreferenceFlagsType, 0), kErrNone);
    EXPECT_EQ(s.Get<UInt32>(kSCPreferenceFlagsType), 0u);
    SCExtendedProcs procs{};
    procs.refCon = 77;
    // customName is a Pascal string: the first byte is its length and the characters follow.
    // Clearing the length alone makes the name empty, which is why the 'a' can still be read
    // afterwards.
    procs.customName[0] = 3;
    procs.customName[1] = 'a';
    ASSERT_EQ(s.Set(kSCExtendedProcsType, procs), kErrNone);
    EXPECT_EQ(s.Get<SCExtendedProcs>(kSCExtendedProcsType).refCon, 77u);
    EXPECT_EQ(SCSetInfo(s.ci, kSCExtendedProcsType, nullptr), kErrNone);
    const SCExtendedProcs cleared = s.Get<SCExtendedProcs>(kSCExtendedProcsType);
    EXPECT_EQ(cleared.refCon, 0u);
    EXPECT_EQ(cleared.customName[0], 0);
    EXPECT_EQ(cleared.customName[1], 'a');  // only the length byte goes
    SCSheetInfo sheet{12, 3, nullptr};
    ASSERT_EQ(s.Set(kSCSheetInfoType, sheet), kErrNone);
    EXPECT_EQ(s.Get<SCSheetInfo>(kSCSheetInfoType).windowKind, 3);
}

TEST(StdSoundText, RatesInKilohertz) {
    // Whole hertz are divided by 1000 and trailing zeros dropped: 22050 gives 22 and 050, hence
    // "22.05". Below 1 kHz there is no leading zero, so 500 is ".5", but a rate of 0 still gives
    // "0". The rows around 0x80000000 check that the rate is read as unsigned, and the one with
    // 0x8000 added that half a hertz is ignored.
    struct Case {
        UnsignedFixed rate;
        const char* text;
    } cases[] = {
        {k44100, "44.1"}, {48000u << 16, "48"}, {k22050, "22.05"}, {500u << 16, ".5"}, {k8000, "8"},
        {0xFFFF0000u, "65.535"}, {0x80000000u, "32.768"}, {0x7FFF0000u, "32.767"}, {11025u << 16, "11.025"},
        {0, "0"}, {(44100u << 16) | 0x8000, "44.1"}, {1u << 16, ".001"},
    };
    for (const Case& k : cases) {
        Str255 text{};
        stdsound::FormatKilohertz(k.rate, text);
        // The result is a Pascal string too, so its length comes from text[0] and the characters
        // start at text + 1.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), k.text) << std::hex << k.rate;
    }
}

TEST(StdSoundText, TheLinesNameTheCompressorAndTheValues) {
    StdSound s;
    // The default 'twos' is shown as "None". Each line ends in a carriage return, the last one
    // included.
    EXPECT_EQ(s.Text(), "Compressor: None\rRate: 44.1 kHz\rSample size: 16 bits\rChannels: 2\r");
    ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("ima4")), kErrNone);
    ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundSampleRateType, k22050), kErrNone);
    ASSERT_EQ(s.Set<UInt16>(kSCSoundChannelCountType, 1), kErrNone);
    EXPECT_EQ(s.Text(), "Compressor: IMA 4:1\rRate: 22.05 kHz\rSample size: 16 bits\rChannels: 1\r");
    // A compressor without a name shows its format's four characters.
    TestCompressor nameless(Spec(FourCC("tnon"), 0, ""));
    ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("tnon")), kErrNone);
    // 17 characters are the first line: 12 for "Compressor: ", 4 for the format and 1 for the
    // carriage return.
    EXPECT_EQ(s.Text().substr(0, 17), "Compressor: tnon\r");
    // A null place for the text is accepted without an error, unlike a null destination in
    // SCGetInfo, which gives kErrParam.
    Handle* nil = nullptr;
    EXPECT_EQ(SCGetSettingsAsText(s.ci, nil), kErrNone);
}

}  // namespace
