// Instrument lists: a device's list read through its properties (sorted, grouped, named), the generic
// list a device without a usable count gets, the general list from the note allocator's resources,
// tone descriptions filled from it, the standard-number check and the binding's name fallback.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>

#include "music/noteallocator/na_instruments.h"
#include "music/noteallocator/na_registry.h"
#include "music/noteallocator/note_allocator_component.h"
#include "music/noteallocator/note_channels.h"
#include "tests/music/noteallocator/na_fixtures.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/recording_music.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

using namespace na_test;
using vistrel::test::RecordingMusic;
using vistrel::test::RecordingMusicSetup;

namespace {

constexpr OSType kRec = FourCC("rec2");

// A list entry with its name number already resolved to text, so that whole lists can be compared
// and printed on failure.
struct Listed {
    int32_t number, flags;
    std::string name;
    bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << "{" << l.number << ", " << l.flags << ", \"" << l.name << "\"}";
}

// Flattens a list handle into values. The records hold only a number into the list's names, so
// each name is looked up through NAListString; a handle without a header gives an empty result.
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
    // The order of the members matters: the configuration is set up before the allocator opens and
    // is destroyed after it closes.
    StoredConfig config;
    NoteAllocator na;
    explicit ListRig(const RecordingMusicSetup& s) {
        // The recording device must be registered under its type before the allocator is asked to
        // register a music device of that type.
        RecordingMusic::Register(s);
        std::vector<uint8_t> conn(32, 0);
        EXPECT_EQ(NARegisterMusicDevice(na.ci, s.type, nullptr,
                                        reinterpret_cast<SynthesizerConnections*>(conn.data())),
                  kErrNone);
    }
    // ps.devices is not indexed by the public index, so 2 goes through NAResolveDevice first.
    music::MusicDevice& Device() {
        music::NAProcessStorage& ps = na.Storage();
        return *ps.devices[music::NAResolveDevice(ps, 2)];
    }
};

// Numbers and names belong together by position; the names may be left out, as the generic list
// test does.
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
        // Entries with number 0 are group headings. Programs are grouped by eights, so 1 and 2
        // share a group and 9 starts the next; groups without instruments get no heading, which is
        // why the kits come under "Group 3". Kits and their heading carry flag 1. Names are cut to
        // 31 characters, and an empty one is replaced.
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
    // The order is 1, 129, 2, 2, 130. Both entries numbered 2 are kept, index 4 ("b2") ahead of
    // index 1 ("b"), and all five fall in the first group of eight.
    EXPECT_EQ(names, (std::vector<std::string>{"Group 1", "a", "v1", "b2", "b", "v2"}));
}

TEST(InstrumentLists, DevicesWithoutAUsableCountGetTheGenericList) {
    // No instruments at all, and a count too large to be accepted; both must end in the same
    // generic list.
    for (size_t count : {size_t{0}, size_t{16513}}) {
        SCOPED_TRACE(count);
        ListRig rig(Device(std::vector<int32_t>(count, 1), {}));
        const std::vector<Listed> got =
            Entries(music::NADeviceInstrumentList(rig.na.Storage(), rig.Device()));
        // Sixteen groups, each a heading and eight programs. Program n stands at (n - 1) + (n - 1)
        // / 8 + 1, so 128 is at 127 + 15 + 1 = 143, and the heading of group 16 is at 15 * 9 =
        // 135.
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
    // Fills ps.gmList, which the checks below read directly.
    ASSERT_EQ(music::NALoadGeneralList(ps), kErrNone);
    const std::vector<Listed> general = Entries(ps.gmList);
    // The 144 entries of the melodic groups, then one heading and seven kits, so the kits' heading
    // is at index 144.
    ASSERT_EQ(general.size(), 16u * 9u + 1u + 7u);
    EXPECT_EQ(general[0], (Listed{0, 0, "Piano"}));
    EXPECT_EQ(general[1], (Listed{1, 0, "Acoustic Grand Piano"}));
    EXPECT_EQ(general[143], (Listed{128, 0, "Gunshot"}));
    EXPECT_EQ(general[144], (Listed{0, 1, "Drum Kits"}));
    EXPECT_EQ(general[145], (Listed{16385, 1, "Standard Kit"}));
    EXPECT_NE(ps.undefinedList, nullptr);
    // Every group has its text.
    const music::InstrumentInfoListHeader* h = music::ListHeader(ps.gmList);
    // Sixteen melodic groups and the drum kits make 17. Index 9, used below, is the heading of the
    // second group, and its infoID is the ID of its text.
    EXPECT_EQ(VYCountChildrenOfType(h->info, kParentAtomIsContainer, FourCC("itxt")), 17);
    EXPECT_NE(VYFindChildByID(h->info, kParentAtomIsContainer, FourCC("itxt"),
                              music::ListEntries(ps.gmList)[9].infoID, nullptr),
              0);

    // One call to NAStuffToneDescription: the number asked for, the error expected, and the
    // synthesizer type and instrument name the tone must then hold.
    struct Case {
        SInt32 number;
        VYStatus answer;
        OSType type;
        std::string name;
    };
    // The numbers fall into three kinds. Listed ones get their name, the melodic ones with type 0
    // and the kits with kSS. 200 is a valid number that the list lacks, so it succeeds as "Unknown
    // Instrument". 0 and 16513 lie outside the range and are refused.
    const Case cases[] = {
        {1, kErrNone, 0, "Acoustic Grand Piano"},   {128, kErrNone, 0, "Gunshot"},
        {16385, kErrNone, kSS, "Standard Kit"},     {16433, kErrNone, kSS, "Brush Kit"},
        {200, kErrNone, kSS, "Unknown Instrument"}, {0, kErrMusicBadInstrument, 0, ""},
        {16513, kErrMusicBadInstrument, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ToneDescription tone;
        // Filled with a non-zero pattern so that a field the call leaves alone shows up. The
        // record is checked for the refused numbers too: they still get the synthesizer's name, an
        // empty instrument name and the number itself.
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
    // Zeroed, so both instrument numbers start at 0 and only the names below can lead to the
    // violin.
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
    // The rewritten tone is read back from the channel, since the change is made to the channel's
    // own request.
    ASSERT_EQ(NAGetNoteRequest(na.ci, h, &now), kErrNone);
    EXPECT_EQ(ToneInstrumentNumber(now.bytes + kNRTone), 41);
    EXPECT_EQ(ToneGMNumber(now.bytes + kNRTone), 41);
    EXPECT_EQ(NameOf(now.bytes + kNRTone + kTDSynthesizerName), "Vistrel Music Synthesizer");
    // The caller's record is left as it was.
    EXPECT_EQ(ToneInstrumentNumber(tone), 0);
}

TEST(InstrumentLists, FluidR3sListThroughTheSynthesizerAgainstSf2dump) {
    // FluidR3_GM registered from a bank folder: the list the software synthesizer's properties give holds
    // every preset sf2dump reports by name, those of bank 0 as instrument program + 1 and those of bank
    // 128 as kit 16385 + program (the other banks take the synthesizer unit's own numbers), with the kits
    // last and the others in program order.
    const char* gm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    // Checked before anything is created, as the test needs both the bank and the tool that
    // describes it.
    REQUIRE_OR_SKIP(access(gm, R_OK) == 0 && ProgramOnPath("sf2dump"),
                    "FluidR3_GM.sf2 or sf2dump missing (scripts/setup-deps.sh installs them)");
    ScopedTempDir dir;
    ASSERT_EQ(mkdir(dir.Join("banks").c_str(), 0755), 0);
    // A folder holding a link to this one bank, so no other bank can add presets to the list.
    ASSERT_EQ(symlink(gm, dir.Join("banks/FluidR3_GM.sf2").c_str()), 0);
    const std::string report = dir.Join("gm.txt");
    ASSERT_EQ(std::system(("sf2dump " + std::string(gm) + " > " + report + " 2> /dev/null").c_str()), 0);
    std::vector<std::pair<int32_t, std::string>> expected;
    std::ifstream in(report);
    std::string line;
    bool presets = false;
    while (std::getline(in, line)) {
        if (line.rfind("Presets", 0) == 0) presets = true;
        // Presets are the lines with exactly one leading tab after the "Presets" heading; deeper
        // lines are details of a preset, and earlier ones belong to other sections.
        if (!presets || line.size() < 2 || line[0] != '\t' || line[1] == '\t') continue;
        // Searched from the end because a preset's name may contain parentheses itself.
        const size_t paren = line.rfind(" (Preset: ");
        if (paren == std::string::npos) continue;
        unsigned preset = 0, bank = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + paren, " (Preset: %u, Bank: %u", &preset, &bank), 2) << line;
        // Bank 0 preset 40 becomes 41, and bank 128 preset 0 becomes 16385. The other banks get
        // -1, so they are compared by name only.
        const int32_t number = bank == 128 ? 16385 + static_cast<int32_t>(preset)
                               : bank == 0 ? static_cast<int32_t>(preset + 1)
                                           : -1;
        // Skips the leading tab and cuts the name to 31 characters, the length at which the
        // instrument lists cut theirs.
        expected.emplace_back(number, line.substr(1, std::min<size_t>(paren - 1, 31)));
    }
    // Guards against a report that was not understood, which would leave little or nothing to
    // compare.
    ASSERT_GT(expected.size(), 100u);

    StoredConfig none;
    // Set before the allocator opens, so that the folder is known when its devices are set up.
    VYSetUserDefault("folder.bank.local", dir.Join("banks").c_str());
    NoteAllocator na;
    music::NAProcessStorage& ps = na.Storage();
    // Index 0 asks only for the number of devices. It is two without any registration here, and
    // the bank's presets are read from the second.
    ASSERT_EQ(NAGetRegisteredMusicDevice(na.ci, 0, nullptr, nullptr, nullptr, nullptr), 2);
    Handle list = music::NADeviceInstrumentList(ps, *ps.devices[music::NAResolveDevice(ps, 2)]);
    std::vector<std::pair<int32_t, std::string>> got;
    int32_t previous = 0;
    for (const Listed& l : Entries(list)) {
        // Group headings have number 0 and no counterpart among the presets.
        if (l.number == 0) continue;
        // Numbers outside the two standard ranges become -1, matching what was done to the
        // expected list.
        const bool standard = (l.number >= 1 && l.number <= 128) || (l.number >= 16385 && l.number <= 16512);
        got.emplace_back(standard ? l.number : -1, l.name);
        EXPECT_EQ(l.flags, l.number >= 16384 && l.number <= 16512 ? 1 : 0) << l.number;
        // Sorted: the kits after every other number; the programs of bank 0 in order.
        const bool kit = l.number >= 16385 && l.number <= 16513;
        // Once a kit has been seen, the next entry must be a kit too. Starting previous at 0 lets
        // the first entry pass.
        EXPECT_FALSE(previous >= 16385 && previous <= 16513 && !kit) << previous << " " << l.number;
        // Only neighbours that are both plain programs are compared: in 1, 129, 2 neither step is
        // checked. The strict comparison also rejects the same program twice in a row.
        if (previous >= 1 && previous <= 128 && l.number >= 1 && l.number <= 128) {
            EXPECT_LT(previous, l.number);
        }
        previous = l.number;
    }
    // std::set_difference needs both ranges sorted. It also counts duplicates, so two presets with
    // the same number and name must appear twice on each side.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    std::vector<std::pair<int32_t, std::string>> missing, extra;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    // Each difference is reported by itself, so one run shows all the presets that are missing or
    // extra.
    for (const auto& [n, name] : missing) ADD_FAILURE() << "missing " << n << " \"" << name << "\"";
    for (const auto& [n, name] : extra) ADD_FAILURE() << "extra " << n << " \"" << name << "\"";
}

namespace {

// The note allocator registered again with list resources of its own in place of the bundle's.
struct NoteAllocatorWithResources {
    Component c = nullptr;
    std::unique_ptr<vistrel::test::BundleComponentsAside> aside;
    explicit NoteAllocatorWithResources(std::span<const ComponentResourceSpec> resources,
                                        std::span<const ComponentStringListSpec> strings) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        // Starts from the allocator's own registration and replaces only the manufacturer,
        // resources and string lists, so the code under test is the usual one.
        ComponentRegistration r = kNoteAllocatorRegistration;
        r.description.componentManufacturer = FourCC("test");
        // The spans do not own their data; the arrays the test passes outlive the rig.
        r.resources = resources;
        r.stringLists = strings;
        c = RegisterComponentWithEntry(r);
        EXPECT_NE(c, nullptr);
        // A pointer because it can be made only once c exists, in the body of the constructor.
        aside = std::make_unique<vistrel::test::BundleComponentsAside>(ComponentDescription{FourCC("nota"), 0, 0, 0, 0}, c);
    }
    ~NoteAllocatorWithResources() {
        // Reset by hand so that it ends before c, which it was given, is unregistered; left to the
        // member's destructor, it would end afterwards.
        aside.reset();
        UnregisterComponent(c);
    }
};

// Gives the instrument name for number n and passes the error back through err. The tone starts
// zeroed, so a call that writes no name gives an empty string.
std::string ToneName(ComponentInstance na, SInt32 n, VYStatus* err) {
    ToneDescription tone{};
    *err = NAStuffToneDescription(na, n, &tone);
    return NameOf(tone.bytes + kTDInstrumentName);
}

}  // namespace

TEST(InstrumentLists, HostileListResourcesAreReadAsTheyClaim) {
    // A list claiming far more entries than it holds, a name number past the names, texts that are no
    // container: two entries are read, the second unnamed, and no texts.
    static constexpr uint8_t kList[] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1,
                                        0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0, 2,
                                        0, 0, 0};  // a partial third entry
    static constexpr uint8_t kTexts[] = {0, 0, 0, 1, 2, 3};
    static constexpr const char* kNames[] = {"Five"};
    static constexpr ComponentResourceSpec kResources[] = {
        {FourCC("iLst"), music::kNAInstrumentResourceID, kList, sizeof kList},
        {FourCC("itxt"), music::kNAInstrumentResourceID, kTexts, sizeof kTexts},
    };
    // The allocator's first string list is kept as it is; only the list of instrument names is
    // replaced.
    const ComponentStringListSpec strings[] = {kNoteAllocatorRegistration.stringLists[0],
                                               {music::kNAInstrumentResourceID, kNames}};
    {
        // Declared first, so the allocator opened below closes before its component is
        // unregistered.
        NoteAllocatorWithResources rig(kResources, strings);
        StoredConfig none;
        NoteAllocator na;
        VYStatus err = -1;
        // Three outcomes: an entry with a usable name, an entry whose name number has no name, and
        // a number with no entry at all.
        EXPECT_EQ(ToneName(na.ci, 5, &err), "Five");
        EXPECT_EQ(err, kErrNone);
        EXPECT_EQ(ToneName(na.ci, 7, &err), "Untitled Instrument");
        EXPECT_EQ(ToneName(na.ci, 9, &err), "Unknown Instrument");
        const music::InstrumentInfoListHeader* h = music::ListHeader(na.Storage().gmList);
        ASSERT_NE(h, nullptr);
        // The count in memory is the number of whole entries and not the number claimed, so loops
        // bounded by it, like the one in Entries, stay within the data.
        EXPECT_EQ(h->count, 2);
        EXPECT_EQ(h->info, nullptr);
        EXPECT_EQ(music::NAStandardNumber(na.Storage(), 16390), 16385);  // no kit in the list
    }
    {
        // Without the list resource: its failure is answered (and nothing read is kept), every time.
        NoteAllocatorWithResources rig(std::span<const ComponentResourceSpec>(kResources).subspan(1), strings);
        StoredConfig none;
        NoteAllocator na;
        VYStatus err = kErrNone;
        ToneName(na.ci, 5, &err);
        EXPECT_NE(err, kErrNone);
        // Asked a second time because the failed load must not leave behind something that a later
        // call would take for a loaded list.
        ToneName(na.ci, 5, &err);
        EXPECT_NE(err, kErrNone);
        EXPECT_EQ(na.Storage().gmList, nullptr);
        // With no list to check against, the number comes back unchanged; with the general list
        // loaded, 300 gives 44.
        EXPECT_EQ(music::NAStandardNumber(na.Storage(), 300), 300);
    }
}
