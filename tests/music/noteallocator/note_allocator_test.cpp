// The note allocator's device registry through the component manager: the configured devices it opens
// from the saved configuration, registration and unique IDs, device numbers, the preferred device, the
// tone lookup, sound banks and their folders, the process slots, and the saved record's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "host/files/file_manager.h"
#include "host/music/bank_names.h"
#include "music/noteallocator/na_registry.h"
#include "tests/music/noteallocator/na_fixtures.h"

using namespace na_test;
using music::MusicConfigEntry;
using Names = std::vector<std::string>;

namespace {

// Drives the note allocator through its public calls and compares the outcome with registry lists,
// raw record bytes and a few fields of its process storage. Most tests store a configuration, open
// an allocator on it and then register, look up, prefer or save devices. Three numberings meet
// here: public indexes from 1, unique IDs from 1024, and internal slots from 0 with -1 for none.
// Connections buffers carry data both ways, since registration writes the unique ID and flags back
// into them.
const std::string kSynthName = "Vistrel Music Synthesizer";

// Builds the 32 bytes that tests pass as SynthesizerConnections, on MIDI channel 1. A nonzero
// fileWord is a sound bank's file token. Registration writes into the buffer, so a fresh one is
// made for each registration.
std::vector<uint8_t> Connections(uint32_t flags = 0, uint32_t fileWord = 0) {
    std::vector<uint8_t> c(32, 0);
    StoreBE32(c.data() + kSCMIDIChannel, 1);
    StoreBE32(c.data() + kSCFlags, flags);
    StoreBE32(c.data() + kSCFileWord, fileWord);
    return c;
}

}  // namespace

// A listed selector must answer 1 to the can-do question. An unlisted one must answer 0 and also
// fail when it is really called, so the two answers cannot drift apart.
TEST(NoteAllocatorTable, StandardSelectorsAndTheUnlistedOnes) {
    StoredConfig none;
    NoteAllocator na;
    EXPECT_EQ(GetComponentVersion(na.ci), 0x00010011);
    for (SInt16 sel : {0x00, 0x01, 0x02, 0x03, 0x0f, 0x13, 0x29, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33})
        EXPECT_EQ(CallComponentCanDo(na.ci, sel), 1) << sel;
    for (SInt16 sel : {-5, -6, 0x15, 0x16, 0x19, 0x34, 0xff}) {
        EXPECT_EQ(CallComponentCanDo(na.ci, sel), 0) << sel;
        EXPECT_EQ(CallComponent(na.ci, sel), kErrBadComponentSelector) << sel;
    }
    // Called with the selector alone and no parameters, so these two have to succeed without
    // reading any.
    EXPECT_EQ(CallComponent(na.ci, static_cast<SInt16>(0x13)), kErrNone);  // picking an arrangement
    EXPECT_EQ(CallComponent(na.ci, static_cast<SInt16>(0x2e)), kErrNone);
}

// The configured devices opened from what is stored: the devices in order and the preferred one.
TEST(NoteAllocatorConfig, ConfiguredDevicesFromTheStoredRecord) {
    // 'mt32' gets a working component here, so its absence from the lists below comes from the
    // allocator's own rule and not from a missing component.
    MT32::Register();
    Tmd1::Register();
    const std::string tmd1 = "Test tmd1";
    // Devices are listed as "type:name" in registry order, and preferred is a public index, with 0
    // for none. An entry stored as preferred can hand its mark on by name: 'mt32' called "Kept" is
    // not registered, but 'tmd1' bears the same name and becomes preferred at index 2. With the
    // name "Old" no device matches, and the synthesizer is preferred at index 1.
    struct Case {
        const char* what;
        std::vector<uint8_t> record;  // empty: none stored
        Names devices;
        SInt32 preferred;
    } cases[] = {
        {"nothing stored: the synthesizer, preferred", {}, {"ss  :" + kSynthName}, 1},
        {"version 5 is ignored", Record({{FourCC("tmd1"), "", 0, 1}}, 5), {"ss  :" + kSynthName}, 1},
        {"a record under 40 bytes", std::vector<uint8_t>(39, 0), {"ss  :" + kSynthName}, 1},
        {"the synthesizer first, whatever the order",
         Record({{FourCC("tmd1"), "", 0, 0}, {kSS, "", 0, 0}}), {"ss  :" + kSynthName, "tmd1:" + tmd1}, 1},
        {"a preferred entry other than the synthesizer",
         Record({{kSS, "", 0, 0}, {FourCC("tmd1"), "", 0, 1}}), {"ss  :" + kSynthName, "tmd1:" + tmd1}, 2},
        {"'mt32' neither registered nor preferred",
         Record({{FourCC("mt32"), "Old", 0, 1}, {kSS, "", 0, 0}, {FourCC("tmd1"), "", 0, 0}}),
         {"ss  :" + kSynthName, "tmd1:" + tmd1}, 1},
        {"the remembered name chooses the preferred device",
         Record({{FourCC("mt32"), "Kept", 0, 1}, {kSS, "", 0, 0}, {FourCC("tmd1"), "Kept", 0, 0}}),
         {"ss  :" + kSynthName, "tmd1:Kept"}, 2},
        {"a preferred entry that fails to register leaves none preferred",
         Record({{kSS, "", 0, 0}, {FourCC("zzzz"), "", 0, 1}}), {"ss  :" + kSynthName}, 0},
        {"a second 'ss  ' entry is not registered",
         Record({{kSS, "One", 0, 0}, {kSS, "Two", 0, 1}}), {"ss  :One"}, 1},
        {"a sound bank entry is left to the bank folders",
         Record({{kSS, "bank.sf2", 0x80000000, 1}, {kSS, "", 0, 0}}), {"ss  :" + kSynthName}, 1},
        {"a type without a component is not registered",
         Record({{kSS, "", 0, 0}, {FourCC("none"), "", 0, 0}}), {"ss  :" + kSynthName}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both arms are temporaries of the same type, so the chosen one is built directly in
        // stored. A separate temporary would clear the record in its destructor, before the
        // allocator opens.
        StoredConfig stored = c.record.empty() ? StoredConfig{} : StoredConfig{c.record};
        NoteAllocator na;
        EXPECT_EQ(na.Devices(), c.devices);
        EXPECT_EQ(na.Preferred(), c.preferred);
    }
}

// Hostile stored records: the count bounded by the whole entries, names cut at 31, short records the
// default.
TEST(NoteAllocatorConfig, HostileRecordsAreBoundedByTheirSize) {
    // Room for exactly two entries makes 40 + 72 x 2 = 184 bytes, so each case's size cuts into
    // real entries and not into spare room. With 183 bytes, 143 remain after the header, which
    // hold one whole entry; the count of 2 is then lowered to 1.
    auto record = Record({{kSS, "", 0, 1}, {FourCC("tmd1"), "", 0, 0}}, 6, 2);
    struct Case {
        const char* what;
        size_t size;
        int32_t count;
        size_t entries;
    } cases[] = {
        {"count beyond the record", 40 + 72 * 2, 1000, 2},
        {"a partial last entry", 40 + 72 + 71, 2, 1},
        {"negative count", 40 + 72 * 2, -3, 0},
        {"header only", 40, 5, 0},
        {"under the header", 39, 1, 1},  // the default: one entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = record;
        // The count is written before the resize, because its four bytes at 36 to 39 would not fit
        // in the 39-byte case.
        StoreBE32(r.data() + 36, static_cast<uint32_t>(c.count));
        r.resize(c.size);
        const bool accepted = music::AcceptMusicConfiguration(r.data(), r.size());
        // The size alone decides here: the version is a valid 6 in all cases, and a nonsensical
        // count does not make a record unacceptable.
        EXPECT_EQ(accepted, c.size >= 40);
        if (accepted) {
            EXPECT_EQ(music::MusicConfigurationEntries(r.data(), r.size()).size(), c.entries);
        }
        // Reading back shows the same decision from the stored side: an accepted record returns
        // with its own size, a refused one is replaced by the 2344-byte default.
        StoredConfig stored(r);
        EXPECT_EQ(music::ReadMusicConfiguration().size(), accepted ? c.size : 2344u);
    }
    auto longName = Record({{kSS, "", 0, 1}});
    // The name claims 200 characters in a field with room for 31. The fill covers the remaining 67
    // bytes of the entry, 45 to 111, so a copy that ran past the name field would bring in more
    // letters and fail the comparison.
    longName[40 + 4] = 200;
    std::memset(longName.data() + 40 + 5, 'a', 67);
    const auto entries = music::MusicConfigurationEntries(longName.data(), longName.size());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(NameOf(entries[0].name), std::string(31, 'a'));
}

TEST(NoteAllocatorConfig, TheDefaultRecord) {
    const auto r = music::DefaultMusicConfiguration();
    // Words are big-endian, so a small value sits in the last byte of its word: the version in
    // byte 3, the count in 36 + 3 = 39, the preferred mark in 40 + 68 + 3 = 111.
    std::vector<uint8_t> expected(2344, 0);
    expected[3] = 6;                                        // version
    expected[4 + 15] = 1;                                   // MIDI channel word of the connections
    expected[39] = 1;                                       // one entry
    std::memcpy(expected.data() + 40, "ss  ", 4);           // its type
    expected[40 + 71] = 1;                                  // preferred
    EXPECT_EQ(r, expected);
}

// Registration: unique IDs from 1024 written back, the main synthesizer's flag, the description's name
// written back, subtype 0, no connections, no component.
TEST(NoteAllocatorRegistry, RegistrationWritesBackAndNumbersDevices) {
    Tmd1::Register();
    Tmd2::Register();
    StoredConfig none;
    NoteAllocator na;
    music::NAProcessStorage& ps = na.Storage();
    // Opening the allocator leaves this at 0 and the registration below brings it to 1, so it has
    // to be read before that call.
    EXPECT_EQ(ps.devicesOpened, 0);
    // The empty name asks for the name from the device's description, which is written back into
    // this buffer.
    auto name = Name32("");
    auto conn = Connections();
    ASSERT_EQ(NARegisterMusicDevice(na.ci, FourCC("tmd1"), name.data(),
                                    reinterpret_cast<SynthesizerConnections*>(conn.data())),
              kErrNone);
    EXPECT_EQ(ps.devicesOpened, 1);
    EXPECT_EQ(LoadBE32(conn.data() + kSCUniqueID), 1025u);  // the synthesizer took 1024
    EXPECT_EQ(NameOf(name.data()), "Test tmd1");
    EXPECT_EQ(LoadBE32(conn.data() + kSCFlags), 0u);

    auto ssConn = Connections();
    auto ssName = Name32("Second");
    // An explicit call may add another 'ss  ' device, unlike a second 'ss  ' entry in the stored
    // record. It keeps its given name and receives the main synthesizer's flag.
    ASSERT_EQ(NARegisterMusicDevice(na.ci, kSS, ssName.data(), reinterpret_cast<SynthesizerConnections*>(ssConn.data())),
              kErrNone);
    EXPECT_EQ(LoadBE32(ssConn.data() + kSCFlags), 0x10000000u);
    EXPECT_EQ(LoadBE32(ssConn.data() + kSCUniqueID), 1026u);

    // Errors and the registration that registers nothing.
    auto c0 = Connections();
    // Type 0 is an error here because the connections carry no bank file either; the sound bank
    // test registers type 0 with a file token.
    EXPECT_EQ(NARegisterMusicDevice(na.ci, 0, nullptr, reinterpret_cast<SynthesizerConnections*>(c0.data())), kErrParam);
    EXPECT_EQ(NARegisterMusicDevice(na.ci, FourCC("tmd1"), nullptr, nullptr), kErrParam);
    // A type without a component is no error, but the device list below stays as it was. One
    // unique ID is still used up by these calls: the next device becomes 1028, and 1027 finds
    // nothing.
    EXPECT_EQ(NARegisterMusicDevice(na.ci, FourCC("none"), nullptr, reinterpret_cast<SynthesizerConnections*>(c0.data())),
              kErrNone);
    EXPECT_EQ(na.Devices(), (Names{"ss  :" + kSynthName, "tmd1:Test tmd1", "ss  :Second"}));

    // The seed: a device step for the registration and one for opening its instance.
    const int32_t seed = ps.changesSeed;
    auto c2 = Connections();
    ASSERT_EQ(NARegisterMusicDevice(na.ci, FourCC("tmd2"), nullptr, reinterpret_cast<SynthesizerConnections*>(c2.data())),
              kErrNone);
    // The upper half of the seed counts device changes, so two steps add 0x20000. The
    // unregistration below adds one more.
    EXPECT_EQ(ps.changesSeed - seed, 2 * 0x10000);

    // Device numbers: public indexes from 1 to the count, else unique IDs.
    ASSERT_EQ(NAUnregisterMusicDevice(na.ci, 1024), kErrNone);  // the synthesizer by its unique ID
    EXPECT_EQ(ps.changesSeed - seed, 3 * 0x10000);
    struct Lookup {
        SInt32 number;
        OSType type;
    } lookups[] = {{1, FourCC("tmd1")}, {2, kSS}, {3, FourCC("tmd2")}, {1025, FourCC("tmd1")},
                   {1028, FourCC("tmd2")}, {1027, 0}, {1024, 0}, {4, 0}, {0, 0}, {-1, 0}};
    for (const Lookup& l : lookups) {
        OSType type = 0;
        // Starts as a non-null dummy so that an unknown number must actively clear it; a null
        // start would hide a call that writes nothing.
        ComponentInstance instance = reinterpret_cast<ComponentInstance>(1);
        // The result is the device count of 3 for every number, so it cannot tell a found device
        // from an unknown one; the type and instance do.
        EXPECT_EQ(NAGetRegisteredMusicDevice(na.ci, l.number, &type, nullptr, nullptr, &instance), 3) << l.number;
        EXPECT_EQ(type, l.type) << l.number;
        EXPECT_EQ(instance != nullptr, l.type != 0) << l.number;
    }
    EXPECT_EQ(NAUnregisterMusicDevice(na.ci, 999), kErrNone);  // unknown: nothing
    EXPECT_EQ(na.Devices().size(), 3u);
}

// The preferred device: set, unregistered, and the lookup of a tone by the synthesizer's string.
TEST(NoteAllocatorRegistry, PreferredDeviceAndToneLookup) {
    Tmd1::Register();
    StoredConfig none;
    NoteAllocator na;
    auto conn = Connections();
    ASSERT_EQ(NARegisterMusicDevice(na.ci, FourCC("tmd1"), nullptr, reinterpret_cast<SynthesizerConnections*>(conn.data())),
              kErrNone);
    EXPECT_EQ(na.Preferred(), 1);
    EXPECT_EQ(NAGetPreferredMusicDevice(na.ci, nullptr, nullptr), kErrNone);
    // Set by unique ID but read back as public index 2. The extra value 77 leaves no trace, since
    // Preferred also expects the reserved word to be 0.
    ASSERT_EQ(NASetPreferredMusicDevice(na.ci, 1025, 77), kErrNone);
    EXPECT_EQ(na.Preferred(), 2);
    const music::NAProcessStorage& ps = na.Storage();

    // Makes a zeroed tone description with only the synthesizer type and name set, the two fields
    // that these lookups vary.
    auto tone = [](OSType type, const std::string& name) {
        std::vector<uint8_t> t(kToneDescriptionSize, 0);
        StoreBE32(t.data(), type);
        const auto n = Name32(name);
        std::memcpy(t.data() + kTDSynthesizerName, n.data(), 32);
        return t;
    };
    // The slot counts from 0: the synthesizer is 0 and 'tmd1', the preferred device, is 1. The
    // types differ in strictness: an unknown name with 'ss  ' finds nothing, while 'tmd1' finds
    // its device whatever the name. The 24-letter case drops the last letter of the synthesizer's
    // name; it falls back to the preferred slot 1, where a match by prefix would give slot 0.
    struct Case {
        OSType type;
        std::string name;
        int32_t slot;
    } cases[] = {
        {0, kSynthName, 1},              // string 1: the preferred device
        {kSS, kSynthName, 1},            // whatever the type
        {0, "", 1},                      // the preferred device
        {0, "Test tmd1", 1},             // by name
        {kSS, "", 0},                    // the main synthesizer
        {kSS, "Nothing", -1},
        {FourCC("tmd1"), "x", 1},
        {FourCC("gm  "), "", -1},
        {0, std::string(kSynthName, 0, 24), 1},  // a shorter name is another name
    };
    for (const Case& c : cases)
        EXPECT_EQ(music::NAFindDeviceForTone(ps, tone(c.type, c.name).data()), c.slot) << c.name;
    // With the synthesizer preferred, an ordinary name still finds its own device, not the preferred one.
    ASSERT_EQ(NASetPreferredMusicDevice(na.ci, 1, 0), kErrNone);
    // In the table above the named device and the preferred one were both slot 1. Now the
    // preferred device is slot 0, so a match by name (1) can be told from the fallback (0).
    const Case whilePreferred[] = {
        {0, "Test tmd1", 1},
        {0, "Nobody", 0},  // no such name: the preferred device
        {FourCC("tmd1"), "", 1},
    };
    for (const Case& c : whilePreferred)
        EXPECT_EQ(music::NAFindDeviceForTone(ps, tone(c.type, c.name).data()), c.slot) << c.name;
    // Makes 'tmd1' preferred again, so that the unregistration below removes the preferred device
    // itself.
    ASSERT_EQ(NASetPreferredMusicDevice(na.ci, 2, 0), kErrNone);

    // Unregistering the preferred device leaves none.
    ASSERT_EQ(NAUnregisterMusicDevice(na.ci, 2), kErrNone);
    EXPECT_EQ(na.Preferred(), 0);
    // The internal field uses -1 for none where the public call answers 0, because slot 0 is a
    // real device.
    EXPECT_EQ(ps.preferredIndex, -1);
    EXPECT_EQ(music::NAFindDeviceForTone(ps, tone(0, "").data()), 0);  // then the main synthesizer
    ASSERT_EQ(NASetPreferredMusicDevice(na.ci, 5000, 0), kErrNone);   // unknown: none
    EXPECT_EQ(na.Preferred(), 0);
}

// Task reaches every device; the global knobs.
TEST(NoteAllocatorRegistry, TaskAndGlobalKnobs) {
    Tmd1::Register();
    StoredConfig stored(Record({{kSS, "", 0, 1}, {FourCC("tmd1"), "", 0, 0}}));
    NoteAllocator na;
    ASSERT_EQ(na.Devices().size(), 2u);
    // The counter runs on across tests, so only the difference counts. It rises by 1 for two
    // devices because just the test component adds to it.
    const int before = gTasks.load();
    EXPECT_EQ(NATask(na.ci), kErrNone);
    EXPECT_EQ(gTasks.load() - before, 1);  // the synthesizer's Task is its own
    EXPECT_EQ(NASetKnob(na.ci, 0, 0x10000, 5), kErrNone);
    // The value lands in this instance's own storage, not in the storage that the process's
    // instances share.
    EXPECT_EQ(static_cast<music::NoteAllocatorInstance*>(GetComponentInstanceStorage(na.ci))->channelKnobDefault, 5);
    EXPECT_EQ(NASetKnob(na.ci, 0, 0x12345, 5), kErrNone);
    ComponentInstance synth = nullptr;
    NAGetRegisteredMusicDevice(na.ci, 1, nullptr, nullptr, nullptr, &synth);
    // This knob is given a device's instance as its value. The parameter has 32 bits, so the cast
    // passes only the low half of a 64-bit pointer.
    EXPECT_EQ(NASetKnob(na.ci, 0, 0x10001, static_cast<SInt32>(reinterpret_cast<uintptr_t>(synth))), kErrNone);
}

// Saving: 40 + 72 x max(32, slots) bytes, the live typed devices with their preferred marks, the header's
// connections kept, and the exact bytes of a small registry.
TEST(NoteAllocatorConfig, SavedRecordBytes) {
    Tmd1::Register();
    auto record = Record({{kSS, "", 0, 0}, {FourCC("tmd1"), "Mine", 0, 1}});
    // A recognizable value in the header's connections, which no device entry supplies; finding it
    // in the saved bytes proves that the header was carried over.
    StoreBE32(record.data() + 4 + kSCClientID, 0x01020304);  // kept as read
    StoredConfig stored(record);
    {
        NoteAllocator na;
        // Saving is the first call on this instance, so the configured devices must have reached
        // the registry without any earlier request for them. The saved bytes are read after the
        // instance is closed.
        ASSERT_EQ(NASaveMusicConfiguration(na.ci), kErrNone);
    }
    // Two devices still give 40 + 72 x 32 = 2344 bytes, since the record never has room for fewer
    // than 32 entries; the unused ones must be zero.
    std::vector<uint8_t> expected(2344, 0);
    expected[3] = 6;
    StoreBE32(expected.data() + 4 + kSCClientID, 0x01020304);
    expected[4 + 15] = 1;
    expected[39] = 2;
    uint8_t* e = expected.data() + 40;
    std::memcpy(e, "ss  ", 4);
    // The entry was stored without a name, so the saved one holds the name the synthesizer gave at
    // registration. "Mine" below was stored and is kept.
    e[4] = static_cast<uint8_t>(kSynthName.size());
    std::memcpy(e + 5, kSynthName.data(), kSynthName.size());
    StoreBE32(e + 36 + kSCFlags, 0x10000000);
    // The unique IDs are saved as given on this opening, in registry order: 1024 for the
    // synthesizer and 1025 for 'tmd1'.
    StoreBE32(e + 36 + kSCUniqueID, 1024);
    e += 72;
    std::memcpy(e, "tmd1", 4);
    e[4] = 4;
    std::memcpy(e + 5, "Mine", 4);
    StoreBE32(e + 36 + kSCUniqueID, 1025);
    e[71] = 1;
    const auto savedBytes = StoredConfig::Saved();
    // This must stop the test on a mismatch, because the loop below indexes the saved bytes by the
    // expected size.
    ASSERT_EQ(savedBytes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(savedBytes[i], expected[i]) << "byte " << i;

    // Forty slots: the record grows to hold them all.
    NoteAllocator na;
    // The new allocator has read the record saved above, so it starts with two devices, and 38
    // more make 40.
    for (int i = 0; i < 38; ++i) {
        auto c = Connections();
        ASSERT_EQ(NARegisterMusicDevice(na.ci, FourCC("tmd1"), nullptr, reinterpret_cast<SynthesizerConnections*>(c.data())),
                  kErrNone);
    }
    ASSERT_EQ(na.Storage().deviceSlots, 40);
    ASSERT_EQ(NASaveMusicConfiguration(na.ci), kErrNone);
    const auto saved = StoredConfig::Saved();
    // With more than 32 slots the slot count decides the size: 40 + 72 x 40 = 2920 bytes.
    EXPECT_EQ(saved.size(), 40u + 72u * 40u);
    EXPECT_EQ(LoadBE32(saved.data() + 36), 40u);
    // Reads the last entry back through the parser, which shows that entries beyond the usual 32
    // are filled in and not just allotted.
    EXPECT_EQ(music::MusicConfigurationEntries(saved.data(), saved.size()).back().type, FourCC("tmd1"));
}

// Four processes at once; a fifth is refused and the instances of one process share its storage.
TEST(NoteAllocatorRegistry, FourProcessSlots) {
    StoredConfig none;
    VistrelInitialize();
    const ComponentDescription d{FourCC("nota"), 0, 0, 0, 0};
    const Component c = FindNextComponent(nullptr, &d);
    std::vector<ComponentInstance> opened;
    std::vector<music::NAProcessStorage*> storages;
    for (uint32_t p = 1; p <= 5; ++p) {
        // Each thread takes on a process identity of its own, 101 to 105, before opening. It is
        // joined at once, so the openings happen in order and the shared vectors need no lock.
        std::thread([&, p] {
            VYSetProcessForThread({0, 100 + p});
            ComponentInstance ci = nullptr;
            const VYStatus err = OpenAComponent(c, &ci);
            EXPECT_EQ(err, p <= 4 ? kErrNone : -1) << p;
            if (err == kErrNone) {
                opened.push_back(ci);
                storages.push_back(static_cast<music::NoteAllocatorInstance*>(GetComponentInstanceStorage(ci))
                                       ->processStorage);
            }
        }).join();
    }
    EXPECT_EQ(opened.size(), 4u);
    ComponentInstance host = nullptr;  // the host's own process: no slot left
    // The main thread's own process has no slot yet, so it is refused just like the fifth.
    EXPECT_EQ(OpenAComponent(c, &host), -1);
    std::thread([&] {
        // Process 101 already holds a slot, so it may open again although all four are taken, and
        // it must get the storage its first instance has.
        VYSetProcessForThread({0, 101});
        NoteAllocator again;
        ASSERT_NE(again.ci, nullptr);
        EXPECT_EQ(&again.Storage(), storages[0]);
    }).join();
    // Closing the four instances frees the slots, and the host's process, refused above, can open
    // now.
    for (ComponentInstance ci : opened) CloseComponent(ci);
    NoteAllocator after;
    EXPECT_NE(after.ci, nullptr);
}

// Sound banks: the bank check, the bank's own name, the same bank twice, and the bank folders.
TEST(NoteAllocatorBanks, RegistrationChecksAndFolders) {
    namespace fs = std::filesystem;
    // The process number keeps runs at the same time apart, and removing the folder first clears
    // what an interrupted run may have left.
    const fs::path dir = fs::temp_directory_path() / ("na_banks_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder" / "sub");
    const fs::path data = VISTREL_TEST_DATA "/music";
    fs::copy_file(data / "bank.sf2", dir / "folder" / "one.sf2");
    fs::copy_file(data / "bank.dls", dir / "folder" / "two.dls");
    fs::copy_file(data / "bank.sf2", dir / "folder" / ".hidden.sf2");
    fs::copy_file(data / "bank.sf2", dir / "folder" / "sub" / "inner.sf2");
    // The link counts as a bank of its own, so the bank in one.sf2 turns up twice when the folder
    // is read.
    fs::create_symlink(dir / "folder" / "one.sf2", dir / "folder" / "link.sf2");
    auto write = [&](const char* name, std::vector<uint8_t> bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), bytes.size());
    };
    // Twelve bytes with the sound font form type under a .dls name: the extension and the form
    // type must agree. right.sf2 has the same bytes and passes, even though its size field does
    // not fit the file. short.sf2 lacks the last byte of the form type, and bank.txt has the wrong
    // extension.
    write("lies.dls", {'R', 'I', 'F', 'F', 0, 0, 0, 9, 's', 'f', 'b', 'k'});
    write("right.sf2", {'R', 'I', 'F', 'F', 0, 0, 0, 9, 's', 'f', 'b', 'k'});
    write("short.sf2", {'R', 'I', 'F', 'F', 0, 0, 0, 9, 's', 'f', 'b'});
    write("bank.txt", {'R', 'I', 'F', 'F', 0, 0, 0, 9, 's', 'f', 'b', 'k'});
    // Goes from path to reference to file specification. The file must exist, so this is called
    // only after the files are written.
    auto spec = [&](const fs::path& p) {
        FSSpec s{};
        FSRef ref{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(p.c_str()), &ref, nullptr), kErrNone) << p;
        EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &s), kErrNone);
        return s;
    };
    struct Check {
        const char* name;
        bool passes;
    } checks[] = {{"lies.dls", false}, {"right.sf2", true}, {"short.sf2", false}, {"bank.txt", false},
                  {"folder/two.dls", true}, {"folder/one.sf2", true}};
    for (const Check& c : checks) EXPECT_EQ(music::NABankFilePasses(spec(dir / c.name)), c.passes) << c.name;

    // The expected names are read from the bank files themselves; the registry holds them cut to
    // 31 characters.
    std::string ownName;
    ASSERT_EQ(VYBankNameOfFile((data / "bank.sf2").c_str(), &ownName), kErrNone);
    std::string dlsName;
    ASSERT_EQ(VYBankNameOfFile((data / "bank.dls").c_str(), &dlsName), kErrNone);
    {
        StoredConfig none;
        NoteAllocator na;
        // The token stands for the file in the connections' file word. Registering with type 0 and
        // a token makes an 'ss  ' device that takes the bank's own name, as the empty name asks.
        const uint32_t token = music::NABankFileToken(spec(dir / "folder" / "one.sf2"));
        auto conn = Connections(0, token);
        auto name = Name32("");
        ASSERT_EQ(NARegisterMusicDevice(na.ci, 0, name.data(), reinterpret_cast<SynthesizerConnections*>(conn.data())),
                  kErrNone);
        EXPECT_EQ(LoadBE32(conn.data() + kSCFlags), 0xA0000000u);
        EXPECT_EQ(NameOf(name.data()), ownName.substr(0, 31));
        // Built anew because the first registration wrote its results into the buffer; the second
        // call must differ in nothing but coming later.
        conn = Connections(0, token);
        EXPECT_EQ(NARegisterMusicDevice(na.ci, 0, name.data(), reinterpret_cast<SynthesizerConnections*>(conn.data())),
                  static_cast<VYStatus>(0x8000F7DD));  // the same file again
        const uint32_t lies = music::NABankFileToken(spec(dir / "lies.dls"));
        conn = Connections(0, lies);
        EXPECT_EQ(NARegisterMusicDevice(na.ci, 0, name.data(), reinterpret_cast<SynthesizerConnections*>(conn.data())),
                  static_cast<VYStatus>(0x8000F7DD));
        // Neither refused registration leaves a device behind.
        EXPECT_EQ(na.Devices(), (Names{"ss  :" + kSynthName, "ss  :" + ownName.substr(0, 31)}));
        SynthesizerConnections saved{};
        NAGetRegisteredMusicDevice(na.ci, 2, nullptr, nullptr, &saved, nullptr);
        EXPECT_EQ(LoadBE32(saved.bytes + kSCFlags), 0xA0000000u);
        // The tokens were obtained by this test and are released by it, including the one whose
        // registration was refused.
        music::NAReleaseBankFileToken(token);
        music::NAReleaseBankFileToken(lies);
    }
    {
        StoredConfig none;
        // Set after the stored configuration is cleared and before the allocator opens, so that
        // the folder is known when the devices are collected. StoredConfig's destructor removes
        // the setting.
        VYSetUserDefault("folder.bank.local", (dir / "folder").c_str());
        NoteAllocator na;
        Names devices = na.Devices();
        ASSERT_FALSE(devices.empty());
        EXPECT_EQ(devices[0], "ss  :" + kSynthName);
        // Catalog order names the files; each bank takes its own name. The hidden file, the sub-folder
        // and its file are passed over; the link is its target.
        Names banks(devices.begin() + 1, devices.end());
        // Both lists are sorted because the order of the banks follows their file names, while the
        // comparison is by bank name; duplicates still count.
        std::sort(banks.begin(), banks.end());
        Names expected{"ss  :" + ownName.substr(0, 31), "ss  :" + ownName.substr(0, 31), "ss  :" + dlsName.substr(0, 31)};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(banks, expected);
        EXPECT_EQ(na.Preferred(), 1);
        SynthesizerConnections c{};
        NAGetRegisteredMusicDevice(na.ci, 2, nullptr, nullptr, &c, nullptr);
        // A bank found in the folder carries 0xC0000000, where one registered by token carries
        // 0xA0000000. The two share the top bit 0x80000000 and differ in the next two.
        EXPECT_EQ(LoadBE32(c.bytes + kSCFlags), 0xC0000000u);
        // Saved with the others and their preferred mark; found again in the folder, the mark restored
        // through the remembered name.
        ASSERT_EQ(NASetPreferredMusicDevice(na.ci, 2, 0), kErrNone);
        // Noted before saving and reopening, because the mark is expected to come back by name and
        // not by index.
        uint8_t preferredName[32];
        NAGetRegisteredMusicDevice(na.ci, 2, nullptr, preferredName, nullptr, nullptr);
        ASSERT_EQ(NASaveMusicConfiguration(na.ci), kErrNone);
        const auto saved = StoredConfig::Saved();
        EXPECT_EQ(LoadBE32(saved.data() + 36), 4u);
        CloseComponent(na.ci);
        // The new instance goes into na.ci so that the destructor closes this one and not the
        // instance already closed.
        na.ci = OpenNoteAllocator();
        EXPECT_EQ(na.Devices().size(), 4u);
        const SInt32 preferred = na.Preferred();
        uint8_t name[32];
        NAGetRegisteredMusicDevice(na.ci, preferred, nullptr, name, nullptr, nullptr);
        EXPECT_EQ(NameOf(name), NameOf(preferredName));
        // The index is only bounded: two banks have the same name, so the mark may return to
        // either, but not to the synthesizer at index 1.
        EXPECT_GE(preferred, 2);
    }
    fs::remove_all(dir);
}
