// The picker's menus over recording devices: the device items (the preferred item, sound banks in
// italics, the selection by type and name, only the current device), the lists each device offers with
// their categories and separators, the instrument items (the general list's first items and the rest,
// italics from a device's bitmaps, the other kind disabled) and the first selection.
#include <gtest/gtest.h>

#include <memory>

#include "host/core/endian.h"
#include "music/noteallocator/na_registry.h"
#include "music/noteallocator/picker/picker_menus.h"
#include "tests/music/noteallocator/na_fixtures.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/recording_music.h"

using namespace na_test;
using namespace music::picker;
using vistrel::test::RecordingMusic;
using vistrel::test::RecordingMusicSetup;
using Texts = std::vector<std::string>;

namespace {

constexpr OSType kRecA = FourCC("rpa1");
constexpr OSType kRecB = FourCC("rpb1");

// Devices in the stored configuration, the first preferred; a recording 'ss  ' stands in for the
// software synthesizer.
struct Rig {
    std::unique_ptr<vistrel::test::BundleComponentsAside> aside;
    std::unique_ptr<StoredConfig> config;
    std::unique_ptr<NoteAllocator> na;
    explicit Rig(const std::vector<RecordingMusicSetup>& devices) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        std::vector<Entry> entries;
        for (const RecordingMusicSetup& d : devices) {
            Component c = RecordingMusic::Register(d);
            if (d.type == kSS)
                aside = std::make_unique<vistrel::test::BundleComponentsAside>(
                    ComponentDescription{FourCC("musi"), kSS, 0, 0, 0}, c);
            entries.push_back({d.type, d.name, 0, entries.empty() ? 1 : 0});
        }
        config = std::make_unique<StoredConfig>(Record(entries));
        na = std::make_unique<NoteAllocator>();
        music::NAOpenConfiguredDevices(ps());
    }
    music::NAProcessStorage& ps() const { return na->Storage(); }
    music::MusicDevice& Device(int slot) const { return *ps().devices[slot]; }
};

RecordingMusicSetup MakeDevice(OSType type, const std::string& name, uint32_t flags = 0) {
    RecordingMusicSetup s;
    s.type = type;
    s.name = name;
    s.flags = flags;
    return s;
}

struct Menu {
    VYMenuHandle m = NewMenu(1, reinterpret_cast<const unsigned char*>("\x01M"));
    ~Menu() { DisposeMenu(m); }
    // Each item: its text, "-" for a separator, with "/i" for italics and "/off" when disabled.
    Texts Items() const {
        Texts out;
        for (SInt16 i = 1; i <= CountMenuItems(m); ++i) {
            Str255 t;
            GetMenuItemText(m, i, t);
            std::string s =
                VYIsMenuItemSeparator(m, i) ? "-" : std::string(reinterpret_cast<char*>(t + 1), t[0]);
            UInt8 style = 0;
            GetItemStyle(m, i, &style);
            if (style & kVYMenuItalic) s += "/i";
            if (!VYIsMenuItemSeparator(m, i) && !IsMenuItemEnabled(m, i)) s += "/off";
            out.push_back(s);
        }
        return out;
    }
};

std::vector<uint8_t> Tone(OSType type, const std::string& synth, int32_t number,
                          const std::string& name = "") {
    std::vector<uint8_t> t(kToneDescriptionSize, 0);
    StoreBE32(t.data() + kTDSynthesizerType, type);
    const auto s = Name32(synth), n = Name32(name);
    std::memcpy(t.data() + kTDSynthesizerName, s.data(), 32);
    std::memcpy(t.data() + kTDInstrumentName, n.data(), 32);
    SetToneInstrumentNumber(t.data(), number);
    return t;
}

}  // namespace

TEST(PickerMenus, DeviceItems) {
    Rig rig({MakeDevice(kSS, "Soft"), MakeDevice(kRecA, "Alpha"), MakeDevice(kRecB, "Bank One")});
    ASSERT_EQ(rig.ps().deviceCount, 3);
    // The third stands for a sound bank.
    StoreBE32(rig.Device(2).connections.bytes + kSCFlags, kSynthConnectionSoundBank);
    Menu menu;
    std::vector<int32_t> slots;
    SInt16 selected = 0;
    struct Case {
        OSType type;
        const char* name;
        SInt16 selected;
    };
    const Case cases[] = {{kRecA, "", 4}, {kSS, "sOFT", 3}, {kSS, "Other", 1}, {0, "", 1}, {kRecB, "", 6}};
    for (const Case& c : cases) {
        const auto tone = Tone(c.type, c.name, 1);
        FillDeviceMenu(rig.ps(), menu.m, tone.data(), 0, &slots, &selected);
        EXPECT_EQ(menu.Items(),
                  (Texts{"Vistrel Music Synthesizer", "-", "Soft", "Alpha", "-", "Bank One/i"}));
        EXPECT_EQ(slots, (std::vector<int32_t>{-1, -1, 0, 1, -1, 2}));
        EXPECT_EQ(selected, c.selected) << c.name;
    }
    // Only the current device.
    const auto alpha = Tone(kRecA, "", 1);
    FillDeviceMenu(rig.ps(), menu.m, alpha.data(), kVYPickCurrentDevice, &slots, &selected);
    EXPECT_EQ(menu.Items(),
              (Texts{"Vistrel Music Synthesizer/off", "-", "Soft/off", "Alpha", "-", "Bank One/i/off"}));
    // No preferred device: the first item italic and disabled.
    music::NAMakePreferred(rig.ps(), -1);
    FillDeviceMenu(rig.ps(), menu.m, alpha.data(), 0, &slots, &selected);
    EXPECT_EQ(menu.Items()[0], "Vistrel Music Synthesizer/i/off");
    // No device at all: string 21 alone, in italics.
    while (rig.ps().deviceCount > 0)
        ASSERT_EQ(music::NAUnregister(rig.ps(), 1), kErrNone);
    FillDeviceMenu(rig.ps(), menu.m, alpha.data(), 0, &slots, &selected);
    EXPECT_EQ(menu.Items(), (Texts{"No Music Devices/i"}));
    EXPECT_EQ(selected, 1);
}

// The software synthesizer offers the general list: "None" first, the 16 melodic groups, a separator,
// the kits. Each melodic group holds the General MIDI programs in the standard's order.
TEST(PickerMenus, CategoriesAndInstrumentsOfTheGeneralList) {
    Rig rig({MakeDevice(kSS, "Soft"), MakeDevice(kRecA, "GM Module", kSynthGeneralMIDI),
             MakeDevice(kRecB, "Plain")});
    PickerList soft, gm, plain;
    ASSERT_EQ(MakePickerList(rig.ps(), 0, &soft), kErrNone);
    ASSERT_EQ(MakePickerList(rig.ps(), 1, &gm), kErrNone);
    ASSERT_EQ(MakePickerList(rig.ps(), 2, &plain), kErrNone);
    EXPECT_EQ(soft.kind, PickerListKind::kGeneral);
    EXPECT_TRUE(soft.softSynth);
    EXPECT_EQ(gm.kind, PickerListKind::kGeneral);
    EXPECT_FALSE(gm.softSynth);
    EXPECT_EQ(plain.kind, PickerListKind::kGeneric);

    Menu categories;
    std::vector<int32_t> headers;
    FillCategoryMenu(soft, categories.m, &headers);
    const Texts c = categories.Items();
    ASSERT_EQ(c.size(), 19u);
    EXPECT_EQ(c[0], "None");
    EXPECT_EQ(c[1], "Piano");
    EXPECT_EQ(c[16], "Sound Effects");
    EXPECT_EQ(c[17], "-");
    EXPECT_EQ(c[18], "Drum Kits");

    // "None" holds nothing; Piano the first eight programs.
    Menu instruments;
    std::vector<int32_t> items;
    FillInstrumentMenu(soft, headers[0], nullptr, 0, false, instruments.m, &items);
    EXPECT_TRUE(instruments.Items().empty());
    FillInstrumentMenu(soft, headers[1], nullptr, 0, false, instruments.m, &items);
    EXPECT_EQ(instruments.Items(),
              (Texts{"Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano",
                     "Honky-tonk Piano", "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavinet"}));
    EXPECT_EQ(soft.entries[static_cast<size_t>(items[0])].number, 1);
    // The kits: on the synthesizer the first, a separator and the rest; on another device only the first.
    FillInstrumentMenu(soft, headers[18], nullptr, 0, false, instruments.m, &items);
    EXPECT_EQ(instruments.Items(), (Texts{"Standard Kit", "-", "Room Kit", "Power Kit", "Electronic Kit",
                                          "Analog Kit", "Jazz Kit", "Brush Kit"}));
    EXPECT_EQ(items[1], -1);
    std::vector<int32_t> gmHeaders;
    FillCategoryMenu(gm, categories.m, &gmHeaders);
    FillInstrumentMenu(gm, gmHeaders[18], nullptr, 0, false, instruments.m, &items);
    EXPECT_EQ(instruments.Items(), (Texts{"Standard Kit"}));

    // The same-kind flag: with a melodic instrument given, kits are disabled, and the other way round.
    FillInstrumentMenu(soft, headers[18], nullptr, kVYPickSameKind, false, instruments.m, &items);
    EXPECT_EQ(instruments.Items()[0], "Standard Kit/off");
    FillInstrumentMenu(soft, headers[1], nullptr, kVYPickSameKind, true, instruments.m, &items);
    EXPECT_EQ(instruments.Items()[0], "Acoustic Grand Piano/off");

    // The generic list: 16 groups of eight unnamed instruments.
    std::vector<int32_t> plainHeaders;
    FillCategoryMenu(plain, categories.m, &plainHeaders);
    EXPECT_EQ(categories.Items().size(), 17u);
    EXPECT_EQ(categories.Items()[1], "Group 1");
}

// Italics from a device's bitmaps, most significant bit first: program p is bit 31 - (p mod 32) of word
// p div 32; numbers from 16384 up read the drum bitmap.
TEST(PickerMenus, ItalicsFromTheDeviceBitmaps) {
    Rig rig({MakeDevice(kSS, "Soft"), MakeDevice(kRecA, "Sparse", kSynthGeneralMIDI)});
    SynthesizerDescription& d = rig.Device(1).description;
    std::memset(d.bytes + kSDInstrumentBitmap, 0, 32);
    StoreBE32(d.bytes + kSDInstrumentBitmap, 0xA0000000);  // programs 1 and 3
    StoreBE32(d.bytes + kSDDrumBitmap, 0x80000000);        // kit 16385 (program 1)
    struct Case {
        int32_t number;
        bool has;
    };
    const Case cases[] = {{1, true},    {2, false},    {3, true},      {129, true},   {130, false},
                          {128, false}, {16385, true}, {16386, false}, {16384, false}};
    for (const Case& c : cases)
        EXPECT_EQ(DeviceHasInstrument(d, c.number), c.has) << c.number;
    StoreBE32(d.bytes + kSDInstrumentBitmap + 12, 0x00000001);  // program 128: word 3's last bit
    EXPECT_TRUE(DeviceHasInstrument(d, 128));
    EXPECT_FALSE(DeviceHasInstrument(d, 16384));  // the drum bitmap's
    StoreBE32(d.bytes + kSDDrumBitmap + 12, 0x00000001);
    EXPECT_TRUE(DeviceHasInstrument(d, 16384));

    PickerList list;
    ASSERT_EQ(MakePickerList(rig.ps(), 1, &list), kErrNone);
    std::vector<int32_t> headers, items;
    Menu categories, instruments;
    FillCategoryMenu(list, categories.m, &headers);
    FillInstrumentMenu(list, headers[1], &d, 0, false, instruments.m, &items);
    const Texts t = instruments.Items();
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0], "Acoustic Grand Piano");
    EXPECT_EQ(t[1], "Bright Acoustic Piano/i");
    EXPECT_EQ(t[2], "Electric Grand Piano");
    EXPECT_EQ(t[3], "Honky-tonk Piano/i");
}

// A sound bank offers its own list (sorted, grouped); the first selection by number, by name for
// 65536-131071, by program for variations, else the first instrument.
TEST(PickerMenus, DeviceListsAndTheFirstSelection) {
    RecordingMusicSetup bank = MakeDevice(kRecB, "Bank");
    bank.instruments = {65536 + 5, 3, 16385};
    bank.instrumentNames = {"Warm Pad", "Piano Three", "My Kit"};
    Rig rig({MakeDevice(kSS, "Soft"), bank});
    StoreBE32(rig.Device(1).connections.bytes + kSCFlags, kSynthConnectionSoundBank);
    PickerList list;
    ASSERT_EQ(MakePickerList(rig.ps(), 1, &list), kErrNone);
    EXPECT_EQ(list.kind, PickerListKind::kDevice);
    Texts names;
    for (const PickerEntry& e : list.entries)
        names.push_back(e.kind == PickerEntry::kSeparator ? "-" : e.name);
    EXPECT_EQ(names, (Texts{"None", "Group 1", "Piano Three", "Warm Pad", "-", "Group 2", "My Kit"}));

    struct Case {
        int32_t number;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {3, "", "Piano Three"},  {65536 + 99, "warm pad", "Warm Pad"},  // by name, ignoring case
        {16385, "", "My Kit"},   {128 + 3, "", "Piano Three"},          // a variation: its program
        {77, "", "Piano Three"},  // nothing matches: the first instrument
    };
    for (const Case& c : cases) {
        const auto tone = Tone(kRecB, "Bank", c.number, c.name);
        const int32_t at = InitialPickerEntry(rig.ps(), list, tone.data(), false);
        ASSERT_GE(at, 0) << c.number;
        EXPECT_EQ(list.entries[static_cast<size_t>(at)].name, c.expected) << c.number;
    }
    // A general-MIDI-only device takes numbers through the standard-number check: a kit past the
    // standard ones becomes the standard kit.
    PickerList soft;
    ASSERT_EQ(MakePickerList(rig.ps(), 0, &soft), kErrNone);
    const auto kit = Tone(kSS, "", 16400);
    EXPECT_EQ(soft.entries[static_cast<size_t>(InitialPickerEntry(rig.ps(), soft, kit.data(), true))].name,
              "Standard Kit");
}
