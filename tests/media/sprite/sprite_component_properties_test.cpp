// The sprite track's component properties: the track settings through -11/-12/-13 with their checks,
// each set written to the media property atom (read back from the media as another caller sees it),
// the idle-event phase rule, the property list and the interface dictionary, and the media property
// atom helpers on a real movie's sprite track.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "media/sprite/sprite_media.h"

namespace {

SpriteGlobals* Globals(ComponentInstance h) { return static_cast<SpriteGlobals*>(GetComponentInstanceStorage(h)); }

class SpriteProperties : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        movie_ = NewMovie(0);
        ASSERT_NE(movie_, nullptr);
        Track t = NewMovieTrack(movie_, 320 << 16, 240 << 16, 0);
        ASSERT_NE(t, nullptr);
        media_ = NewTrackMedia(t, kSpriteMediaSubType, 600, nullptr, 0);
        ASSERT_NE(media_, nullptr);
        h_ = GetMediaHandler(media_);
        ASSERT_NE(h_, nullptr);
    }
    void TearDown() override {
        if (movie_) DisposeMovie(movie_);
    }
    // The bytes of the media property atom's atom of that type, as the media holds them; empty when absent.
    std::vector<UInt8> StoredAtom(OSType type) {
        VYAtomContainer c = nullptr;
        EXPECT_EQ(GetMediaPropertyAtom(media_, &c), kErrNone);
        std::vector<UInt8> out;
        if (!c) return out;
        const VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
        SInt32 n = 0;
        Ptr p = nullptr;
        if (a && VYGetAtomDataPtr(c, a, &n, &p) == kErrNone && p) out.assign(p, p + n);
        VYDisposeAtomContainer(c);
        return out;
    }
    VYStatus Set(OSType c, OSType id, ByteCount size, const void* value) {
        return VYSetComponentProperty(h_, c, id, size, value);
    }
    VYStatus Get(OSType c, OSType id, ByteCount size, void* value, ByteCount* used = nullptr) {
        return VYGetComponentProperty(h_, c, id, size, value, used);
    }

    Movie movie_ = nullptr;
    Media media_ = nullptr;
    ComponentInstance h_ = nullptr;
};

TEST_F(SpriteProperties, SettingsRoundTripThroughTheMediaPropertyAtom) {
    struct Case {
        OSType cls;
        OSType id;
        std::vector<UInt8> native;  // the value as the caller hands it (little-endian numbers built below)
        VYStatus status;
        OSType atom;
        std::vector<UInt8> stored;  // the atom afterwards; empty: untouched
    };
    const auto n16 = [](UInt16 v) {
        std::vector<UInt8> b(2);
        std::memcpy(b.data(), &v, 2);
        return b;
    };
    const RGBColor colour{0x1234, 0x5678, 0x9ABC};
    std::vector<UInt8> colourBytes(6);
    std::memcpy(colourBytes.data(), &colour, 6);
    const Case cases[] = {
        {FourCC("sprt"), FourCC("hmod"), n16(3), kErrParam, kSpriteTrackPropertyHitTestMode, {}},
        {FourCC("sprt"), FourCC("hmod"), n16(2), kErrNone, kSpriteTrackPropertyHitTestMode, {0, 2}},
        {FourCC("sprt"), FourCC("dmod"), n16(2), kErrParam, kSpriteTrackPropertyDepthPolicy, {}},
        {FourCC("sprt"), FourCC("dmod"), n16(1), kErrNone, kSpriteTrackPropertyDepthPolicy, {0, 1}},
        {FourCC("sprt"), FourCC("offd"), n16(16), kErrNone, kSpriteTrackPropertyOffscreenBitDepth, {0, 16}},
        {FourCC("sprt"), FourCC("spsc"), {1}, kErrNone, kSpriteTrackPropertyScaleSpritesToScaleWorld, {1}},
        {FourCC("nrml"), FourCC("visi"), {0}, kErrNone, kSpriteTrackPropertyVisible, {0}},
        {FourCC("trak"), FourCC("a ok"), {1}, kErrNone, kSpriteTrackPropertyHasActions, {1}},
        {FourCC("nrml"), FourCC("bclr"), colourBytes, kErrNone, kSpriteTrackPropertyBackgroundColor, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
        // A wrong size, whatever the value.
        {FourCC("sprt"), FourCC("hmod"), {1}, kErrPropertySizeMismatch, kSpriteTrackPropertyHitTestMode, {}},
        {FourCC("nrml"), FourCC("visi"), {1, 0}, kErrPropertySizeMismatch, kSpriteTrackPropertyVisible, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cls << "/" << c.id);
        ASSERT_EQ(SetMediaPropertyAtom(media_, nullptr), kErrNone);
        std::vector<UInt8> before(c.native.size() + 2, 0xEE);
        ByteCount used = 0;
        ASSERT_EQ(Get(c.cls, c.id, before.size(), before.data(), &used), kErrNone);
        EXPECT_EQ(Set(c.cls, c.id, c.native.size(), c.native.data()), c.status);
        EXPECT_EQ(StoredAtom(c.atom), c.stored);
        std::vector<UInt8> after(before.size(), 0xEE);
        ASSERT_EQ(Get(c.cls, c.id, after.size(), after.data(), &used), kErrNone);
        if (c.status == kErrNone) {
            EXPECT_EQ(used, c.native.size());
            EXPECT_EQ(std::vector<UInt8>(after.begin(), after.begin() + used), c.native);
        } else {
            EXPECT_EQ(after, before);  // refused values change nothing
        }
    }
}

TEST_F(SpriteProperties, ChecksOfGetAndSet) {
    UInt8 byte = 1;
    ByteCount used = 99;
    EXPECT_EQ(Get(FourCC("nrml"), FourCC("visi"), 0, &byte, &used), kErrPropertySizeMismatch);
    EXPECT_EQ(used, 99u);
    EXPECT_EQ(Set(FourCC("nrml"), FourCC("visi"), 1, nullptr), kErrParam);
    // The interface dictionary can be read but not set.
    BKTypeRef object = nullptr;
    EXPECT_EQ(Set(FourCC("intf"), FourCC("iall"), sizeof object, &object), kErrPropertyReadOnly);
    // Focus properties belong to the base; this one does not describe them.
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    const VYStatus fcen = VYGetComponentPropertyInfo(h_, FourCC("trak"), FourCC("fcen"), &type, &size, &flags);
    EXPECT_EQ(Get(FourCC("trak"), FourCC("fcen"), 1, &byte), fcen);
    // Rows of the table answer the table's information.
    ASSERT_EQ(VYGetComponentPropertyInfo(h_, FourCC("trak"), FourCC("idle"), &type, &size, &flags), kErrNone);
    EXPECT_EQ(type, FourCC("ui32"));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(flags, 0x0Au);
    ASSERT_EQ(VYGetComponentPropertyInfo(h_, FourCC("intf"), FourCC("imsg"), &type, &size, &flags), kErrNone);
    EXPECT_EQ(flags, 0x68u);
}

TEST_F(SpriteProperties, IdleFrequencyKeepsItsPhaseAndAlwaysRewritesTheAtom) {
    SpriteGlobals* g = Globals(h_);
    const UInt32 thirty = 30;
    ASSERT_EQ(Set(FourCC("trak"), FourCC("idle"), 4, &thirty), kErrNone);
    EXPECT_EQ(StoredAtom(kSpriteTrackPropertyQTIdleEventsFrequency), (std::vector<UInt8>{0, 0, 0, 30}));
    // The next idle event due soon: the same value changes nothing but the atom, which is written again.
    g->nextIdleEvent = TickCount() + 10;
    const UInt32 due = g->nextIdleEvent;
    ASSERT_EQ(SetMediaPropertyAtom(media_, nullptr), kErrNone);
    g->idleEventFrequency = 30;
    ASSERT_EQ(Set(FourCC("trak"), FourCC("idle"), 4, &thirty), kErrNone);
    EXPECT_EQ(g->nextIdleEvent, due);
    EXPECT_EQ(StoredAtom(kSpriteTrackPropertyQTIdleEventsFrequency), (std::vector<UInt8>{0, 0, 0, 30}));
    // A longer one keeps the phase: the last event fired at due - 30.
    const UInt32 longer = 100000;
    ASSERT_EQ(Set(FourCC("trak"), FourCC("idle"), 4, &longer), kErrNone);
    EXPECT_EQ(g->nextIdleEvent, due - 30 + longer);
    // None: due at the next idle.
    const UInt32 none = static_cast<UInt32>(kNoIdleEvents);
    ASSERT_EQ(Set(FourCC("trak"), FourCC("idle"), 4, &none), kErrNone);
    EXPECT_EQ(g->nextIdleEvent, 0u);
    EXPECT_EQ(g->idleEventFrequency, kNoIdleEvents);
}

TEST_F(SpriteProperties, PropertyListAndInterfaceDictionary) {
    BKDataRef list = nullptr;
    ByteCount used = 0;
    ASSERT_EQ(Get(FourCC("pnfo"), FourCC("list"), sizeof list, &list, &used), kErrNone);
    ASSERT_NE(list, nullptr);
    const BKIndex n = BKDataGetLength(list);
    ASSERT_EQ(n % 20, 0);
    const UInt8* p = BKDataGetBytePtr(list);
    std::vector<std::string> own;
    for (BKIndex i = 0; i < n; i += 20) {
        char name[10] = {};
        StoreBE32(name, LoadBE32(p + i));
        name[4] = '/';
        StoreBE32(name + 5, LoadBE32(p + i + 4));
        own.emplace_back(name);
    }
    // The handler's rows come last, in the table's order; the focus rows the base does not describe are left out.
    const std::vector<std::string> tail = {"nrml/visi", "nrml/bclr", "trak/a ok", "trak/idle", "sprt/spsc",
                                           "sprt/offd", "sprt/dmod", "sprt/hmod", "intf/iall", "intf/iprp",
                                           "intf/imsg"};
    ASSERT_GE(own.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(own.end() - static_cast<std::ptrdiff_t>(tail.size()), own.end()), tail);
    // Made once: a second read is the same object.
    BKDataRef again = nullptr;
    ASSERT_EQ(Get(FourCC("pnfo"), FourCC("list"), sizeof again, &again), kErrNone);
    EXPECT_EQ(again, list);
    BKRelease(again);
    BKRelease(list);

    BKDictionaryRef all = nullptr;
    BKArrayRef properties = nullptr;
    BKArrayRef messages = nullptr;
    ASSERT_EQ(Get(FourCC("intf"), FourCC("iall"), sizeof all, &all), kErrNone);
    ASSERT_EQ(Get(FourCC("intf"), FourCC("iprp"), sizeof properties, &properties), kErrNone);
    ASSERT_EQ(Get(FourCC("intf"), FourCC("imsg"), sizeof messages, &messages), kErrNone);
    BKStringRef key = BKStringCreateWithCString(nullptr, "Properties", kBKStringEncodingUTF8);
    EXPECT_EQ(BKDictionaryGetValue(all, key), properties);
    BKRelease(key);
    std::set<std::string> ids;
    for (BKIndex i = 0; i < BKArrayGetCount(properties); ++i) {
        auto e = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(properties, i));
        BKStringRef k = BKStringCreateWithCString(nullptr, "ID", kBKStringEncodingUTF8);
        char buffer[8] = {};
        if (auto v = static_cast<BKStringRef>(BKDictionaryGetValue(e, k)))
            BKStringGetCString(v, buffer, sizeof buffer, kBKStringEncodingUTF8);
        BKRelease(k);
        ids.insert(buffer);
    }
    for (const char* id : {"visi", "bclr", "idle", "hmod", "dmod", "iall"}) EXPECT_TRUE(ids.count(id)) << id;
    EXPECT_NE(messages, nullptr);
    BKRelease(all);
    BKRelease(properties);
    BKRelease(messages);
}

TEST_F(SpriteProperties, MediaPropertyAtomHelpers) {
    UInt8 value[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(SetMediaPropertyAtom(media_, nullptr), kErrNone);
    // No container: nothing read, nothing touched.
    EXPECT_EQ(sprite::ReadMediaPropertyAtom(media_, FourCC("kfoc"), 2, value, nullptr), kErrNone);
    EXPECT_EQ(value[0], 0xEE);
    const UInt8 two[2] = {0x01, 0x02};
    ASSERT_EQ(sprite::WriteMediaPropertyAtom(media_, FourCC("kfoc"), 2, two), kErrNone);
    EXPECT_EQ(StoredAtom(FourCC("kfoc")), (std::vector<UInt8>{1, 2}));
    EXPECT_EQ(sprite::ReadMediaPropertyAtom(media_, FourCC("kedt"), 1, value, nullptr), kErrAtomNotFound);
    ASSERT_EQ(sprite::ReadMediaPropertyAtom(media_, FourCC("kfoc"), 2, value, nullptr), kErrNone);
    EXPECT_EQ(value[0], 1);
    EXPECT_EQ(value[1], 2);
    // More than the atom holds is refused, not read past.
    EXPECT_NE(sprite::ReadMediaPropertyAtom(media_, FourCC("kfoc"), 4, value, nullptr), kErrNone);
    Handle h = nullptr;
    ASSERT_EQ(sprite::ReadMediaPropertyAtom(media_, FourCC("kfoc"), 0, nullptr, &h), kErrNone);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 2);
    EXPECT_EQ(static_cast<UInt8>((*h)[1]), 2);
    DisposeHandle(h);
    // A second write replaces the data of the same atom, and other atoms stay.
    const UInt8 one[1] = {7};
    ASSERT_EQ(sprite::WriteMediaPropertyAtom(media_, FourCC("kedt"), 1, one), kErrNone);
    const UInt8 four[2] = {0, 4};
    ASSERT_EQ(sprite::WriteMediaPropertyAtom(media_, FourCC("kfoc"), 2, four), kErrNone);
    EXPECT_EQ(StoredAtom(FourCC("kfoc")), (std::vector<UInt8>{0, 4}));
    EXPECT_EQ(StoredAtom(FourCC("kedt")), (std::vector<UInt8>{7}));
}

}  // namespace
