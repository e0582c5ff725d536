// The standard audio compression component's properties: what Open leaves, the info, get and set
// rules as tables, the property info list, the output formats against the host's encoders, and
// the notifications: each changed ID once, in order of first change, when the outermost set ends,
// a listener setting a property while it is told included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/audio/std_audio_compression.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/sound_description.h"

namespace {

// Each test opens its own component instance through Component and works on it with four-character
// property IDs, so no state passes from one test to the next. Component wraps the get, set and
// info calls, and Heard and Chain are listeners whose static Proc finds its object through the
// refcon. The checks run either against fixed values, or against a second source such as the info
// call or the host's encoder list. Where listeners are registered, the order in which IDs reach
// them is compared as a whole vector, which catches extra and repeated calls too.
constexpr OSType kScda = kStdAudioPropertyClass;

// Owns one instance for the length of a test: the destructor closes it even when a failed ASSERT
// leaves the test body early.
struct Component {
    ComponentInstance ci = nullptr;
    Component() {
        // EXPECT is used because an ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
    }
    ~Component() { CloseComponent(ci); }

    // The size offered is that of T, so the caller's variable must have the property's exact type.
    // An array works as well: with UInt32[2] the call offers 8 bytes.
    template <class T>
    VYStatus Get(OSType id, T* value, OSType propClass = kScda) const {
        ByteCount used = 0;
        return VYGetComponentProperty(ci, propClass, id, sizeof *value, value, &used);
    }
    // The size sent is sizeof the argument, which is why callers write UInt8{1} for '!vbr'; a
    // plain 1 would send four bytes.
    template <class T>
    VYStatus Set(OSType id, const T& value) const {
        return VYSetComponentProperty(ci, kScda, id, sizeof value, &value);
    }
    // Asks for the flags alone; the type and size pointers are null.
    UInt32 Flags(OSType id, OSType propClass = kScda) const {
        UInt32 flags = 0;
        EXPECT_EQ(VYGetComponentPropertyInfo(ci, propClass, id, nullptr, nullptr, &flags), kErrNone)
            << FourCCString(id);
        return flags;
    }
    // Reads a property of variable length in two steps, the size from the info call and then the
    // value. A size of 32 bytes gives eight words; a size left at 0 gives an empty vector.
    std::vector<UInt32> Words(OSType id) const {
        ByteCount size = 0;
        VYGetComponentPropertyInfo(ci, kScda, id, nullptr, &size, nullptr);
        std::vector<UInt32> v(size / 4);
        ByteCount used = 0;
        EXPECT_EQ(VYGetComponentProperty(ci, kScda, id, size, v.data(), &used), kErrNone) << FourCCString(id);
        return v;
    }
};

// The IDs told to a listener, in order.
struct Heard {
    std::vector<OSType> ids;
    // Static, so that it fits the plain callback pointer. The refcon must be the address of a
    // Heard that lives as long as the registration.
    static void Proc(ComponentInstance, ComponentPropertyClass, ComponentPropertyID id, void* refcon) {
        static_cast<Heard*>(refcon)->ids.push_back(id);
    }
};

TEST(StdAudioProperties, OpenLeavesTheDefaults) {
    Component c;
    // The rest of the test needs an open instance, so this one stops it.
    ASSERT_NE(c.ci, nullptr);
    AudioStreamBasicDescription out{};
    ASSERT_EQ(c.Get(FourCC("osbd"), &out), kErrNone);
    EXPECT_EQ(out.mSampleRate, 44100.0);
    EXPECT_EQ(out.mFormatID, kSonorelFormatLinearPCM);
    EXPECT_EQ(out.mFormatFlags, 0xEu);
    EXPECT_EQ(out.mChannelsPerFrame, 2u);
    EXPECT_EQ(out.mBitsPerChannel, 16u);
    // 2 channels of 16 bits are 2 x 2 = 4 bytes.
    EXPECT_EQ(out.mBytesPerFrame, 4u);
    AudioStreamBasicDescription in{};
    ASSERT_EQ(c.Get(FourCC("isbd"), &in), kErrNone);
    // The input opens with values of its own, not with a copy of the output's.
    EXPECT_EQ(in.mSampleRate, 384000.0);
    EXPECT_EQ(in.mChannelsPerFrame, 128u);
    std::vector<UInt32> clay = c.Words(FourCC("clay"));
    ASSERT_EQ(clay.size(), 8u);  // 32 bytes
    EXPECT_EQ(clay[0], 0x00650002u);
    struct Word {
        OSType id;
        UInt32 value;
    } words[] = {{FourCC("qlty"), 0x40}, {FourCC("pref"), 0x20}, {FourCC("chlp"), 0}};
    for (const Word& w : words) {
        // 99 is none of the expected values, so a get that returns no error but writes nothing
        // still fails the next check. The 9s below serve the same end.
        UInt32 v = 99;
        EXPECT_EQ(c.Get(w.id, &v), kErrNone);
        EXPECT_EQ(v, w.value) << FourCCString(w.id);
    }
    UInt32 crlp[2] = {9, 9};
    ASSERT_EQ(c.Get(FourCC("crlp"), &crlp), kErrNone);
    EXPECT_EQ(crlp[0], 0x20u);
    EXPECT_EQ(crlp[1], 0u);
    // This property is a single byte; Get takes its size from the variable.
    UInt8 constantOnly = 9;
    ASSERT_EQ(c.Get(FourCC("!vbr"), &constantOnly), kErrNone);
    EXPECT_EQ(constantOnly, 0);
    // What a client has not set yet can be read later.
    for (OSType id : {FourCC("crf#"), FourCC("crr#"), FourCC("crb#"), FourCC("crl#"), FourCC("ikki"), FourCC("icly")}) {
        // The info call must succeed here although the get that follows has no value to give: a
        // property can be known before it is available.
        EXPECT_EQ(c.Flags(id), 0x106u) << FourCCString(id);
        UInt32 v[4];
        EXPECT_EQ(c.Get(id, &v), kErrNotAvailableYet) << FourCCString(id);
    }
    // Integer linear PCM out: every integer depth applies.
    EXPECT_EQ(c.Words(FourCC("apb#")), (std::vector<UInt32>{8, 16, 24, 32}));
    // The list for variable rates has one entry more than 'apb#', the 64.
    EXPECT_EQ(c.Words(FourCC("avb#")), (std::vector<UInt32>{8, 16, 24, 32, 64}));
    // The output's words and bit rate, from its sound description: 44.1 kHz x 16 bits x 2.
    UInt32 bitRate = 0;
    ASSERT_EQ(c.Get(FourCC("brat"), &bitRate), kErrNone);
    EXPECT_EQ(bitRate, 1411200u);
    EXPECT_EQ(static_cast<UInt32>(GetComponentVersion(c.ci)), kStdAudioCompressionVersion);
}

TEST(StdAudioProperties, InfoGetAndSetRefusals) {
    Component c;
    // One row is one refused call. The size is what the caller claims, and 39, the largest here,
    // fits the 64-byte buffer. For 'osbd' it is one byte short of the 40-byte description, which
    // tests the exact boundary.
    struct Case {
        const char* what;
        bool set;
        OSType propClass, id;
        ByteCount size;
        bool nullValue;
        VYStatus err;
    } cases[] = {
        {"a buffer smaller than the value", false, kScda, FourCC("osbd"), 39, false, -2184},
        {"no value pointer", false, kScda, FourCC("qlty"), 4, true, kErrParam},
        {"an unknown ID", false, kScda, FourCC("zzzz"), 4, false, kErrPropertyNotSupported},
        {"an unknown class", false, FourCC("zzzz"), FourCC("qlty"), 4, false, kErrPropertyNotSupported},
        {"the converter's class before there is one", false, kStdAudioInputConverterClass, FourCC("prim"), 8, false,
         kErrStateForbids},
        {"'qlty' of two bytes", true, kScda, FourCC("qlty"), 2, false, kErrPropertySizeMismatch},
        {"'qlty' without a value", true, kScda, FourCC("qlty"), 4, true, kErrParam},
        {"'xprc' shorter than its record", true, kScda, FourCC("xprc"), 10, false, kErrPropertySizeMismatch},
        {"'prmv' without a value", true, kScda, FourCC("prmv"), 4, true, kErrParam},
        {"'prtk' of two bytes", true, kScda, FourCC("prtk"), 2, false, kErrPropertySizeMismatch},
        {"'brat', which is read only", true, kScda, FourCC("brat"), 4, false, kErrPropertyReadOnly},
        {"'acf#', which is read only", true, kScda, FourCC("acf#"), 4, false, kErrPropertyReadOnly},
        {"'qlty' 0x41", true, kScda, FourCC("qlty"), 4, false, kErrParam},
        {"'crlp' with a flag it cannot lock", true, kScda, FourCC("crlp"), 8, false, kErrParam},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        UInt8 buffer[64] = {};
        const UInt32 q = 0x41;
        // The buffer starts with 0x41 in all rows. The row that names that value is refused for
        // it, while the short sizes and null pointers are refused for their own reasons.
        std::memcpy(buffer, &q, 4);
        // Replaces the first byte, so on a little-endian host the first word is 8 and the second
        // 0, the same pair that the notification test sends as badLock.
        if (k.id == FourCC("crlp")) buffer[0] = 0x8;
        // The size stays nonzero when the pointer is null, so the row tests the pointer and not an
        // empty value.
        void* value = k.nullValue ? nullptr : buffer;
        ByteCount used = 7;
        const VYStatus err = k.set ? VYSetComponentProperty(c.ci, k.propClass, k.id, k.size, value)
                                   : VYGetComponentProperty(c.ci, k.propClass, k.id, k.size, value, &used);
        EXPECT_EQ(err, k.err);
    }
    UInt32 quality = 0;
    ASSERT_EQ(c.Get(FourCC("qlty"), &quality), kErrNone);
    EXPECT_EQ(quality, 0x40u);  // the refused sets left it
    Heard h;
    // Being read only is not what decides this: 'acf#' is read only as well, and the formats test
    // below listens to it. The add is refused, so there is nothing to remove afterwards.
    EXPECT_EQ(VYAddComponentPropertyListener(c.ci, kScda, FourCC("brat"), Heard::Proc, &h),
              kErrPropertyNotifyUnsupported);
}

TEST(StdAudioProperties, ThePropertyInfoList) {
    Component c;
    BKDataRef list = nullptr;
    // The list has a property class of its own, so the default class of Get is overridden. The
    // data comes with a reference that the test releases at its end.
    ASSERT_EQ(c.Get(FourCC("list"), &list, kStdAudioPropertyInfoClass), kErrNone);
    ASSERT_NE(list, nullptr);
    // The exact length is asserted first because the loop below indexes that many records without
    // another bound.
    ASSERT_EQ(BKDataGetLength(list), static_cast<BKIndex>(kStdAudioPropertyInfoCount * sizeof(StdAudioPropertyInfoRecord)));
    // Points into the data's own bytes and is valid until the BKRelease below.
    const auto* records = reinterpret_cast<const StdAudioPropertyInfoRecord*>(BKDataGetBytePtr(list));
    EXPECT_EQ(records[0].propClass, kStdAudioPropertyInfoClass);
    EXPECT_EQ(records[0].propID, FourCC("list"));
    // Each record is what the info call answers for it.
    for (UInt32 i = 0; i < kStdAudioPropertyInfoCount; ++i) {
        const StdAudioPropertyInfoRecord& r = records[i];
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        // A property that the info call refuses in the present state still has its record, with
        // flags 0. Its type and size are not compared, as there is nothing to compare them with.
        if (VYGetComponentPropertyInfo(c.ci, r.propClass, r.propID, &type, &size, &flags) != kErrNone) {
            EXPECT_EQ(r.flags, 0u) << FourCCString(r.propID);
            continue;
        }
        EXPECT_EQ(r.type, type) << FourCCString(r.propID);
        EXPECT_EQ(r.size, size) << FourCCString(r.propID);
        EXPECT_EQ(r.flags, flags) << FourCCString(r.propID);
    }
    // With the first record checked above, this pins both ends of the list, so a record added or
    // moved there shows up here.
    EXPECT_EQ(records[kStdAudioPropertyInfoCount - 1].propID, FourCC("bstr"));
    BKRelease(list);
}

// The formats offered are linear PCM and then every format the host encodes, in order of name;
// without variable bit rates those go.
TEST(StdAudioProperties, TheOutputFormatsAreTheHostsEncoders) {
    Component c;
    UInt32 size = 0;
    // The size is in bytes, so the vector below takes a quarter of it as its count.
    ASSERT_EQ(AudioFormatGetPropertyInfo(kSonorelFormatProperty_EncodeFormatIDs, 0, nullptr, &size), kErrNone);
    std::vector<UInt32> encoders(size / 4);
    ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_EncodeFormatIDs, 0, nullptr, &size, encoders.data()),
              kErrNone);
    const std::vector<UInt32> formats = c.Words(FourCC("acf#"));
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats[0], kSonorelFormatLinearPCM);
    // Sorted copies are compared because the two lists may differ in order. The original keeps its
    // order for the name check, where position matters.
    std::vector<UInt32> a = formats, b = encoders;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    BKArrayRef names = nullptr;
    // The names run parallel to the formats: the name at index i belongs to the format at index i.
    ASSERT_EQ(c.Get(FourCC("cnm#"), &names), kErrNone);
    ASSERT_EQ(BKArrayGetCount(names), static_cast<BKIndex>(formats.size()));
    // Starting at 2 makes names 1 and 2 the first pair compared, which leaves linear PCM at index
    // 0 out of the ordering. With four formats the pairs are (1,2) and (2,3); with fewer than
    // three nothing is compared.
    for (size_t i = 2; i < formats.size(); ++i)
        EXPECT_LE(BKStringCompare(static_cast<BKStringRef>(BKArrayGetValueAtIndex(names, static_cast<BKIndex>(i - 1))),
                                  static_cast<BKStringRef>(BKArrayGetValueAtIndex(names, static_cast<BKIndex>(i))), 0),
                  0);
    BKRelease(names);

    Heard h;
    ASSERT_EQ(VYAddComponentPropertyListener(c.ci, kScda, FourCC("acf#"), Heard::Proc, &h), kErrNone);
    // The set also changes '!vbr' itself, but h is registered for 'acf#' alone and so hears one
    // ID.
    ASSERT_EQ(c.Set(FourCC("!vbr"), UInt8{1}), kErrNone);
    EXPECT_EQ(h.ids, std::vector<OSType>{FourCC("acf#")});
    const std::vector<UInt32> constant = c.Words(FourCC("acf#"));
    EXPECT_EQ(constant[0], kSonorelFormatLinearPCM);
    for (UInt32 f : constant) {
        AudioStreamBasicDescription d{};
        d.mFormatID = f;
        // Starts at 1, the failing answer, so a call that writes nothing cannot pass.
        UInt32 vbr = 1, n = sizeof vbr;
        ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_FormatIsVBR, sizeof d, &d, &n, &vbr), kErrNone);
        EXPECT_EQ(vbr, 0u) << FourCCString(f);
    }
    EXPECT_EQ(std::count(constant.begin(), constant.end(), kSonorelFormatMPEG4AAC), 0);
    // A constant-rate format must survive, and once: an emptied or doubled list would fail here.
    EXPECT_EQ(std::count(constant.begin(), constant.end(), kSonorelFormatIMA4), 1);
    // h is declared after c and is therefore destroyed before the instance closes, so its address
    // is taken off the instance first.
    EXPECT_EQ(VYRemoveComponentPropertyListener(c.ci, kScda, FourCC("acf#"), Heard::Proc, &h), kErrNone);
}

// A set that changes two IDs tells them in that order, once each; a listener that sets another
// property while it is told: the change it makes is told after the ones of the set that told it.
struct Chain {
    // The listener needs the instance to make its own set from inside the callback.
    ComponentInstance ci;
    std::vector<OSType> ids;
    static void Proc(ComponentInstance, ComponentPropertyClass, ComponentPropertyID id, void* refcon) {
        auto* self = static_cast<Chain*>(refcon);
        self->ids.push_back(id);
        // Reacting to 'pref' alone keeps this from recursing: the 'chlp' notification it causes
        // comes back here and is just recorded.
        if (id == FourCC("pref")) {
            const UInt32 hidden = 0x5;
            // The status is not looked at here; the test reads 'chlp' back instead.
            VYSetComponentProperty(self->ci, kScda, FourCC("chlp"), 4, &hidden);
        }
    }
};

TEST(StdAudioProperties, NotificationsAfterTheOutermostSet) {
    Component c;
    // One object listens to all five IDs, so its vector holds the order across properties and not
    // just within one.
    Chain chain{c.ci, {}};
    const OSType heard[] = {FourCC("pref"), FourCC("chlp"), FourCC("qlty"), FourCC("!vbr"), FourCC("acf#")};
    for (OSType id : heard)
        ASSERT_EQ(VYAddComponentPropertyListener(c.ci, kScda, id, Chain::Proc, &chain), kErrNone) << FourCCString(id);
    // Two IDs changed by one set, in the order they changed.
    ASSERT_EQ(c.Set(FourCC("!vbr"), UInt8{1}), kErrNone);
    EXPECT_EQ(chain.ids, (std::vector<OSType>{FourCC("!vbr"), FourCC("acf#")}));
    chain.ids.clear();
    ASSERT_EQ(c.Set(FourCC("qlty"), UInt32{0x60}), kErrNone);
    EXPECT_EQ(chain.ids, std::vector<OSType>{FourCC("qlty")});
    chain.ids.clear();
    ASSERT_EQ(c.Set(FourCC("qlty"), UInt32{0x60}), kErrNone);  // unchanged: nothing told
    EXPECT_TRUE(chain.ids.empty());
    // The set of 'pref' tells Proc, which records 'pref' and sets 'chlp' to 5. That change waits
    // its turn and arrives second.
    ASSERT_EQ(c.Set(FourCC("pref"), UInt32{0x21}), kErrNone);
    EXPECT_EQ(chain.ids, (std::vector<OSType>{FourCC("pref"), FourCC("chlp")}));
    UInt32 hidden = 0;
    ASSERT_EQ(c.Get(FourCC("chlp"), &hidden), kErrNone);
    EXPECT_EQ(hidden, 5u);
    // A refused set tells nothing, and the next one still tells its listeners.
    chain.ids.clear();
    const UInt32 badLock[2] = {0x8, 0};
    EXPECT_EQ(VYSetComponentProperty(c.ci, kScda, FourCC("crlp"), 8, badLock), kErrParam);
    // 'pref' goes from 0x21 back to 0x20, a real change, so Proc runs and sets 'chlp' to 5 again.
    // That value is unchanged and adds no entry.
    ASSERT_EQ(c.Set(FourCC("pref"), UInt32{0x20}), kErrNone);
    EXPECT_EQ(chain.ids, std::vector<OSType>{FourCC("pref")});  // 'chlp' is 5 already
    for (OSType id : heard)
        EXPECT_EQ(VYRemoveComponentPropertyListener(c.ci, kScda, id, Chain::Proc, &chain), kErrNone);
    // With the last listener gone nobody is told, and the sets go on.
    ASSERT_EQ(c.Set(FourCC("pref"), UInt32{0x22}), kErrNone);
    // The vector was not cleared, so the one entry is the 'pref' from before the listeners were
    // removed.
    EXPECT_EQ(chain.ids.size(), 1u);
}

}  // namespace
