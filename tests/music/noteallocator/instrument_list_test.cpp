// Instrument lists: a device's list read through its properties (sorted, grouped, named), the generic
// list a device without a usable count gets, the general list from the note allocator's resources,
// tone descriptions filled from it, the standard-number check and the binding's name fallback.
#include <gtest/gtest.h>

#include <memory>

#include "music/noteallocator/na_instruments.h"
#include "music/noteallocator/na_registry.h"
#include "music/noteallocator/note_channels.h"
#include "tests/music/noteallocator/na_fixtures.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/recording_music.h"

using namespace na_test;
using vistrel::test::RecordingMusic;
using vistrel::test::RecordingMusicSetup;

namespace {

constexpr OSType kRec = FourCC("rec2");

struct Listed {
    int32_t number, flags;
    std::string name;
    bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << "{" << l.number << ", " << l.flags << ", \"" << l.name << "\"}";
}

std::vector<Listed> Entries(Handle list) {
    std::vector<Listed> out;
    const music::InstrumentInfoListHeader* h = music::ListHeader(list);
    if (!h) return out;
    for (int32_t i = 0; i < h->count; ++i) {
        const music::InstrumentInfoRecord& e = music::ListEntries(list)[i];
        uint8_t name[256];
        EXPECT_TRUE(music::NAListString(h->names, e.nameNumber, name)) << i;
        out.push_back({e.number, e.flags, NameOf(name)});
    }
    return out;
}

// A note allocator with the recording device registered (public index 2 after the synthesizer).
struct ListRig {
    StoredConfig config;
    NoteAllocator na;
    explicit ListRig(const RecordingMusicSetup& s) {
        RecordingMusic::Register(s);
        std::vector<uint8_t> conn(32, 0);
        EXPECT_EQ(NARegisterMusicDevice(na.ci, s.type, nullptr,
                                        reinterpret_cast<SynthesizerConnections*>(conn.data())),
                  kErrNone);
    }
    music::MusicDevice& Device() {
        music::NAProcessStorage& ps = na.Storage();
        return *ps.devices[music::NAResolveDevice(ps, 2)];
    }
};

RecordingMusicSetup Device(std::vector<int32_t> numbers, std::vector<std::string> names) {
    RecordingMusicSetup s;
    s.type = kRec;
    s.name = "Listed";
    s.instruments = std::move(numbers);
    s.instrumentNames = std::move(names);
    return s;
}

}  // namespace

TEST(InstrumentLists, ADevicesListSortedGroupedAndNamed) {
    {
        // The example: instruments 1, 2, 9 and kit 16385, reported out of order.
        ListRig rig(
            Device({16385, 9, 2, 1}, {"Kit", "Nine", "", "A name longer than thirty-one characters"}));
        Handle list = music::NADeviceInstrumentList(rig.na.Storage(), rig.Device());
        EXPECT_EQ(Entries(list), (std::vector<Listed>{{0, 0, "Group 1"},
                                                      {1, 0, "A name longer than thirty-one c"},
                                                      {2, 0, "Untitled Instrument"},
                                                      {0, 0, "Group 2"},
                                                      {9, 0, "Nine"},
                                                      {0, 1, "Group 3"},
                                                      {16385, 1, "Kit"}}));
        EXPECT_EQ(music::NADeviceInstrumentList(rig.na.Storage(), rig.Device()), list);  // kept in the device
    }

    // Programs before their variations, by program then bank; equal numbers by descending index.
    ListRig sorted(Device({129, 2, 130, 1, 2}, {"v1", "b", "v2", "a", "b2"}));
    std::vector<Listed> got = Entries(music::NADeviceInstrumentList(sorted.na.Storage(), sorted.Device()));
    std::vector<std::string> names;
    for (const Listed& l : got)
        names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Group 1", "a", "v1", "b2", "b", "v2"}));
}

TEST(InstrumentLists, DevicesWithoutAUsableCountGetTheGenericList) {
    for (size_t count : {size_t{0}, size_t{16513}}) {
        SCOPED_TRACE(count);
        ListRig rig(Device(std::vector<int32_t>(count, 1), {}));
        const std::vector<Listed> got =
            Entries(music::NADeviceInstrumentList(rig.na.Storage(), rig.Device()));
        ASSERT_EQ(got.size(), 16u * 9u);
        EXPECT_EQ(got[0], (Listed{0, 0, "Group 1"}));
        EXPECT_EQ(got[1], (Listed{1, 0, "Untitled Instrument 1"}));
        EXPECT_EQ(got[143], (Listed{128, 0, "Untitled Instrument 128"}));
        EXPECT_EQ(got[135], (Listed{0, 0, "Group 16"}));
    }
}

TEST(InstrumentLists, TheGeneralListAndToneDescriptions) {
    StoredConfig none;
    NoteAllocator na;
    music::NAProcessStorage& ps = na.Storage();
    ASSERT_EQ(music::NALoadGeneralList(ps), kErrNone);
    const std::vector<Listed> general = Entries(ps.gmList);
    ASSERT_EQ(general.size(), 16u * 9u + 1u + 7u);
    EXPECT_EQ(general[0], (Listed{0, 0, "Piano"}));
    EXPECT_EQ(general[1], (Listed{1, 0, "Acoustic Grand Piano"}));
    EXPECT_EQ(general[143], (Listed{128, 0, "Gunshot"}));
    EXPECT_EQ(general[144], (Listed{0, 1, "Drum Kits"}));
    EXPECT_EQ(general[145], (Listed{16385, 1, "Standard Kit"}));
    EXPECT_NE(ps.undefinedList, nullptr);
    // Every group has its text.
    const music::InstrumentInfoListHeader* h = music::ListHeader(ps.gmList);
    EXPECT_EQ(VYCountChildrenOfType(h->info, kParentAtomIsContainer, FourCC("itxt")), 17);
    EXPECT_NE(VYFindChildByID(h->info, kParentAtomIsContainer, FourCC("itxt"),
                              music::ListEntries(ps.gmList)[9].infoID, nullptr),
              0);

    struct Case {
        SInt32 number;
        VYStatus answer;
        OSType type;
        std::string name;
    };
    const Case cases[] = {
        {1, kErrNone, 0, "Acoustic Grand Piano"},   {128, kErrNone, 0, "Gunshot"},
        {16385, kErrNone, kSS, "Standard Kit"},     {16433, kErrNone, kSS, "Brush Kit"},
        {200, kErrNone, kSS, "Unknown Instrument"}, {0, kErrMusicBadInstrument, 0, ""},
        {16513, kErrMusicBadInstrument, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ToneDescription tone;
        std::memset(tone.bytes, 0xEE, sizeof tone.bytes);
        EXPECT_EQ(NAStuffToneDescription(na.ci, c.number, &tone), c.answer);
        EXPECT_EQ(LoadBE32(tone.bytes + kTDSynthesizerType), c.type);
        EXPECT_EQ(NameOf(tone.bytes + kTDSynthesizerName), "Vistrel Music Synthesizer");
        EXPECT_EQ(NameOf(tone.bytes + kTDInstrumentName), c.name);
        EXPECT_EQ(ToneInstrumentNumber(tone.bytes), c.number);
        EXPECT_EQ(ToneGMNumber(tone.bytes), c.number);
    }

    // The standard-number check.
    for (auto [in, out] : std::vector<std::pair<int32_t, int32_t>>{
             {300, 44}, {5, 5}, {16393, 16393}, {16390, 16385}, {20000, 20000}, {0, 0}, {16383, 127}})
        EXPECT_EQ(music::NAStandardNumber(ps, in), out) << in;
}

TEST(InstrumentLists, TheBindingFallbackRewritesTheToneByName) {
    // A request for a software synthesizer of a name no device has falls back on the main synthesizer;
    // its instrument name found in the general list sets the numbers and the synthesizer's name.
    StoredConfig none;
    NoteAllocator na;
    NoteRequest r{};
    StoreBE16(r.bytes + kNRIPolyphony, 2);
    uint8_t* tone = r.bytes + kNRTone;
    StoreBE32(tone + kTDSynthesizerType, kSS);
    const auto synth = Name32("Nowhere");
    std::memcpy(tone + kTDSynthesizerName, synth.data(), 32);
    const auto instrument = Name32("Violin");
    std::memcpy(tone + kTDInstrumentName, instrument.data(), 32);
    NoteChannel h = 0;
    ASSERT_EQ(NANewNoteChannel(na.ci, &r, &h), kErrNone);
    NoteRequest now{};
    ASSERT_EQ(NAGetNoteRequest(na.ci, h, &now), kErrNone);
    EXPECT_EQ(ToneInstrumentNumber(now.bytes + kNRTone), 41);
    EXPECT_EQ(ToneGMNumber(now.bytes + kNRTone), 41);
    EXPECT_EQ(NameOf(now.bytes + kNRTone + kTDSynthesizerName), "Vistrel Music Synthesizer");
    // The caller's record is left as it was.
    EXPECT_EQ(ToneInstrumentNumber(tone), 0);
}
