// The synthesizer's knobs: both lists as its resources give them, through the knob selectors; lookups
// by ID and by position, ranges, the default flag, names, setting strings; resource sets that lack
// a list or the names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "music/synth/synth_knobs.h"
#include "music/synth/synth_resources.h"
#include "tests/music/synth/synth_fixtures.h"

using namespace synth_test;
using namespace music;

namespace {

// Compares what the knob selectors return with the tables in the synthesizer's own resources, so
// the expected names, ranges and defaults follow those tables. Knobs are described, set and read
// back, and asked for their setting strings through a Synth that the test opens. RegisterVariant
// adds the same component under another subtype with a resource type left out, to show what the
// selectors answer then. Handles that come back from the selectors are disposed by the tests.
std::string Name(const KnobDescription& d) {
    return std::string(reinterpret_cast<const char*>(d.bytes + kKDName + 1), d.bytes[kKDName]);
}

// The synthesizer registered again under `subtype` with only some of its resources.
Component RegisterVariant(OSType subtype, bool withLists, bool withNames) {
    // Static, so that a resource set outlives this call along with the registration made from it.
    // When the outer vector grows, the inner vectors are moved and their elements stay at the same
    // addresses.
    static std::vector<std::vector<ComponentResourceSpec>> keep;
    std::vector<ComponentResourceSpec> res;
    for (const ComponentResourceSpec& r : resources::kResources) {
        if (r.type == kSSKnobListType && !withLists) continue;
        if (r.type == kSSKnobNamesType && !withNames) continue;
        res.push_back(r);
    }
    keep.push_back(res);
    ComponentRegistration reg = kSoftSynthRegistration;
    reg.description.componentSubType = subtype;
    // Taken from the kept copy and not from `res`, which is gone once the function returns.
    reg.resources = keep.back();
    VYStatus err = kErrNone;
    return RegisterComponentWithEntry(reg, &err);
}

}  // namespace

TEST(SynthKnobs, BothListsAsTheResourcesGiveThem) {
    Synth s;
    for (bool global : {true, false}) {
        // The two tables are arrays that may differ in length and so in type; copying both into
        // vectors gives the conditional one type. The reference keeps the temporary alive for the
        // loop body.
        const auto& defs = global ? std::vector<resources::KnobDef>(std::begin(resources::kGlobalKnobs),
                                                                    std::end(resources::kGlobalKnobs))
                                  : std::vector<resources::KnobDef>(std::begin(resources::kInstrumentKnobs),
                                                                    std::end(resources::kInstrumentKnobs));
        for (size_t k = 0; k < defs.size(); ++k) {
            const resources::KnobDef& def = defs[k];
            // Asks for each entry twice, by its 1-based position and by its ID, and expects the
            // same description both ways.
            for (SInt32 knob : {static_cast<SInt32>(k + 1), def.id}) {
                // An ID of 0 or -1 can't be used for a lookup, so such an entry is reached by
                // position alone. The same goes for global entries of the skipped class.
                if (knob <= 0 || (global && (def.id & 0xFF000000) == kSSSkippedKnobClass && knob == def.id)) continue;
                KnobDescription d;
                const VYStatus r = global ? MusicGetKnobDescription(s.ci, knob, &d)
                                          : MusicGetInstrumentKnobDescription(s.ci, knob, &d);
                // The two selectors report success differently: the global one returns no error,
                // the instrument one the number of instrument knobs.
                EXPECT_EQ(r, global ? kErrNone : static_cast<VYStatus>(std::size(resources::kInstrumentKnobs)))
                    << std::hex << knob;
                EXPECT_EQ(Name(d), def.name);
                EXPECT_EQ(StoredWord(d.bytes, kKDLowValue), def.low);
                EXPECT_EQ(StoredWord(d.bytes, kKDHighValue), def.high);
                EXPECT_EQ(StoredWord(d.bytes, kKDDefaultValue), def.defaultValue);
                EXPECT_EQ(StoredWord(d.bytes, kKDFlags), def.flags);
                // A negative ID in the table is reported as 0.
                EXPECT_EQ(StoredWord(d.bytes, kKDKnobID), std::max(def.id, 0));
            }
        }
    }
    // A skipped-class ID is not indexed, a knob past the lists is unknown, knob 0 a cleared description.
    KnobDescription d;
    EXPECT_EQ(MusicGetKnobDescription(s.ci, kSSSkippedKnobClass + 5, &d), kErrMusicBadKnob);
    // A failed lookup still leaves an empty name in the description.
    EXPECT_EQ(d.bytes[kKDName], 0);
    EXPECT_EQ(MusicGetKnobDescription(s.ci, kSSGlobalKnobClass + 2, &d), kErrMusicBadKnob);
    EXPECT_EQ(MusicGetKnobDescription(s.ci, kSSGlobalKnobClass + 40, &d), kErrMusicBadKnob);
    EXPECT_EQ(MusicGetKnobDescription(s.ci, 99, &d), kErrMusicBadKnob);
    EXPECT_EQ(MusicGetKnobDescription(s.ci, -1, &d), kErrMusicBadKnob);
    EXPECT_EQ(MusicGetInstrumentKnobDescription(s.ci, kSSInstrumentKnobClass + 0x25, &d), kErrMusicBadKnob);
    EXPECT_EQ(MusicGetKnobDescription(s.ci, 0, &d), kErrNone);
    EXPECT_EQ(StoredWord(d.bytes, kKDHighValue), 0);
    EXPECT_EQ(MusicGetDrumKnobDescription(s.ci, 1, &d), kErrMusicBadKnob);
    // Same knob as above, but with no description to fill the call reports no error.
    EXPECT_EQ(MusicGetDrumKnobDescription(s.ci, 1, nullptr), kErrNone);
}

TEST(SynthKnobs, SettingAndReadingKnobs) {
    Synth s;
    // Only the global entries without an ID take a value, inside their range.
    EXPECT_EQ(MusicSetKnob(s.ci, 5, 46), kErrNone);             // "Voices", ID 0
    EXPECT_EQ(MusicSetKnob(s.ci, 5, 300), kErrMusicKnobRange);
    EXPECT_EQ(MusicSetKnob(s.ci, 6, 44100), kErrNone);          // ID -1
    // The range is checked before the knob is refused: 5 lies within it and gives the bad-knob
    // error, while -5 on the next line gives the range error.
    EXPECT_EQ(MusicSetKnob(s.ci, kSSGlobalKnobClass + 1, 5), kErrMusicBadKnob);
    EXPECT_EQ(MusicSetKnob(s.ci, kSSGlobalKnobClass + 1, -5), kErrMusicKnobRange);
    // Reads 6000 although 44100 was accepted above.
    EXPECT_EQ(MusicGetKnob(s.ci, 6), 6000);  // the low value
    EXPECT_EQ(MusicGetKnob(s.ci, 77), 0);
    EXPECT_EQ(MusicSetPartKnob(s.ci, 1, kSSInstrumentKnobClass + 0x19, 384), kErrNone);
    EXPECT_EQ(MusicSetPartKnob(s.ci, 1, kSSInstrumentKnobClass + 0x19, 100), kErrMusicKnobRange);
    // The refused 100 left the earlier 384 in place.
    EXPECT_EQ(MusicGetPartKnob(s.ci, 1, kSSInstrumentKnobClass + 0x19), 384);
    EXPECT_EQ(MusicGetPartKnob(s.ci, 1, kSSInstrumentKnobClass + 0x18), 12);
    EXPECT_EQ(MusicGetPartKnob(s.ci, 1, 0), 0);
    // The error comes back in place of the value, whereas MusicGetKnob above answers 0 for an
    // unknown knob.
    EXPECT_EQ(MusicGetPartKnob(s.ci, 1, kSSInstrumentKnobClass + 0x30), kErrMusicBadKnob);
    // The call succeeds, yet it leaves the part without an instrument, as the next read shows.
    EXPECT_EQ(MusicSetPartInstrumentNumber(s.ci, 1, -3), kErrNone);
    EXPECT_EQ(MusicGetPartKnob(s.ci, 1, kSSInstrumentKnobClass + 0x19), kErrMusicPartNoInstrument);

    // The lookup itself: flag 8 replaces an out-of-range value by the default; no list flag is -50.
    Handle globals = nullptr;
    ASSERT_EQ(InitializeSharedGlobals(s.ci, &globals), kErrNone);
    // -9 is no expected result, so the check of `id` below proves that the lookup wrote it. 100 is
    // the value that was out of range for this knob above.
    int32_t id = -9, value = 100;
    EXPECT_EQ(CheckKnobFromKnobList(s.ci, globals, kSSInstrumentKnobClass + 0x19, &id, true, &value, nullptr,
                                    kSSKnobListInstrument | kSSKnobUseDefault),
              kErrNone);
    EXPECT_EQ(value, 384);
    EXPECT_EQ(id, kSSInstrumentKnobClass + 0x19);
    // Set again because the previous lookup replaced it with 384.
    value = 100;
    // 25 is a position here, not an ID. Without the default flag the value is refused, and `id`
    // comes back as 0.
    EXPECT_EQ(CheckKnobFromKnobList(s.ci, globals, 25, &id, true, &value, nullptr, kSSKnobListInstrument),
              kErrMusicKnobRange);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(CheckKnobFromKnobList(s.ci, globals, 1, &id, false, nullptr, nullptr, 0), kErrParam);
    KnobDescription d;
    EXPECT_EQ(CheckKnobFromKnobList(s.ci, globals, 6, &id, false, nullptr, &d, kSSKnobListGlobal), kErrNone);
    EXPECT_EQ(id, 0);  // ID -1 reads as 0
    EXPECT_EQ(d.bytes[kKDName], 0);  // no name without flag 0x10
    DisposeSharedGlobals(globals);
}

TEST(SynthKnobs, SettingStrings) {
    Synth s;
    // Empty `names` match both a null list and a list of no strings, so such a case rests on its
    // status.
    struct Case {
        SInt32 knob, isGlobal;
        VYStatus status;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {kSSGlobalKnobClass + 8, 1, kErrNone, {"Off", "Room", "Chamber", "Hall", "Plate", "Cathedral"}},
        {3, 1, kErrNone, {"Off", "Light", "Medium", "Deep"}},
        {kSSInstrumentKnobClass + 0x0A, 0, kErrNone, {"Sine", "Triangle", "Square", "Rising Saw", "Falling Saw"}},
        {kSSInstrumentKnobClass + 0x16, 0, kErrNone, {"Sine", "Triangle", "Square", "Rising Saw", "Falling Saw"}},
        {kSSGlobalKnobClass + 0x20, 1, kErrNone, {}},                  // on-off: no list needed
        {kSSInstrumentKnobClass + 0x1E, 0, kErrNone, {}},
        {kSSInstrumentKnobClass + 0x01, 0, kErrMusicBadKnob, {}},      // a time has no settings
        {kSSInstrumentKnobClass + 0x70, 0, kErrMusicBadKnob, {}},
        {0, 0, kErrNone, {}},
    };
    for (const Case& c : cases) {
        // Null beforehand, so that a call which supplies no list is recognised below.
        Handle list = nullptr;
        EXPECT_EQ(MusicGetKnobSettingStrings(s.ci, c.knob, c.isGlobal, &list, nullptr, nullptr), c.status)
            << std::hex << c.knob;
        std::vector<std::string> names;
        if (list) {
            const auto* p = reinterpret_cast<const uint8_t*>(*list);
            const int n = LoadBES16(p);
            // The strings follow the 16-bit count without padding, each with a length byte in
            // front. For "Off" the length 3 is at offset 2 and the letters at 3 to 5, so the next
            // string starts at 2 + 1 + 3 = 6.
            size_t at = 2;
            for (int i = 0; i < n; ++i) {
                names.emplace_back(reinterpret_cast<const char*>(p + at + 1), p[at]);
                at += 1 + p[at];
            }
            DisposeHandle(list);
        }
        EXPECT_EQ(names, c.names) << std::hex << c.knob;
    }
}

TEST(SynthKnobs, ResourceSetsWithoutListsOrNames) {
    // Needed here because the variants are registered before any Synth is opened.
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    ASSERT_NE(RegisterVariant(FourCC("ssn1"), true, false), nullptr);
    ASSERT_NE(RegisterVariant(FourCC("ssn2"), false, true), nullptr);
    {
        Synth s(FourCC("ssn1"));
        KnobDescription d;
        EXPECT_EQ(MusicGetKnobDescription(s.ci, 1, &d), kErrNone);
        // Without the names resource the name falls back to ".", while the range still comes from
        // the list.
        EXPECT_EQ(Name(d), ".");
        EXPECT_EQ(StoredWord(d.bytes, kKDHighValue), 0x10000);
    }
    {
        Synth s(FourCC("ssn2"));
        SynthesizerDescription d;
        // The missing lists make the call fail, but the name and voice count are filled in all the
        // same.
        EXPECT_EQ(MusicGetDescription(s.ci, &d), kErrMemFull);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.bytes + kSDName + 1), d.bytes[kSDName]),
                  "Vistrel Music Synthesizer");
        EXPECT_EQ(StoredWord(d.bytes, kSDVoiceCount), 46);
        KnobDescription k;
        EXPECT_EQ(MusicGetKnobDescription(s.ci, 1, &k), kErrMemFull);
    }
}

TEST(SynthKnobs, AboutInformationCarriesThePicture) {
    Synth s;
    InstrumentAboutInfo info;
    ASSERT_EQ(MusicGetInstrumentAboutInfo(s.ci, 1, &info), kErrNone);
    // The handle is the test's to dispose, which happens at the end, after drawing from it.
    auto picture = reinterpret_cast<Handle>(StoredPointer(info.bytes, kIAIPicture));
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(GetHandleSize(picture), static_cast<Size>(sizeof resources::kPicture));
    EXPECT_EQ(std::memcmp(*picture, resources::kPicture, sizeof resources::kPicture), 0);
    EXPECT_EQ(info.bytes[InstrumentAboutString(0)], 0);
    EXPECT_EQ(info.bytes[InstrumentAboutString(1)], 0);
    // It draws: a black frame and a black square on white.
    const Rect bounds{0, 0, 32, 32};
    GWorldPtr world = nullptr;
    ASSERT_EQ(VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    // Fills the world with white: 32 pixels of 4 bytes make 128 bytes a row. Rows are stepped by
    // the map's own row bytes, which may be more than 128.
    for (int y = 0; y < 32; ++y) std::memset(GetPixBaseAddr(pm) + static_cast<ptrdiff_t>(y) * GetPixRowBytes(pm), 0xFF, 128);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port and device are saved and put back after drawing, so that nothing is left
    // pointing at the world disposed below.
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    DrawPicture(reinterpret_cast<PicHandle>(picture), &bounds);
    SetGWorld(port, device);
    auto dark = [&](int x, int y) {
        // In 32-bit ARGB byte 0 is alpha, so only the three colour bytes after it are tested.
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm) + static_cast<ptrdiff_t>(y) * GetPixRowBytes(pm)) + 4 * x;
        return p[1] == 0 && p[2] == 0 && p[3] == 0;
    };
    // The first two points lie on the frame at the edges and the third in the square; (4, 4) and
    // (26, 26) fall in the white between them.
    EXPECT_TRUE(dark(0, 0));
    EXPECT_TRUE(dark(31, 16));
    EXPECT_TRUE(dark(16, 16));
    EXPECT_FALSE(dark(4, 4));
    EXPECT_FALSE(dark(26, 26));
    DisposeGWorld(world);
    DisposeHandle(picture);
}
