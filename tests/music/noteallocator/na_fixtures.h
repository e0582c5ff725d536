// Fixtures of the note allocator's tests: a stored configuration set and cleared around each test,
// note allocator instances opened through the component manager, and small music components of
// other synthesizer types that record what the note allocator asks of them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/settings/settings.h"
#include "music/noteallocator/music_config.h"
#include "music/noteallocator/note_allocator.h"

namespace na_test {

// Gives the tests a controlled surrounding for the note allocator: what is stored before it opens,
// the instance itself, and synthesizers that answer it from fixed data. A test builds a
// StoredConfig first and a NoteAllocator after it, so the allocator finds the intended record and
// is closed again before the record is cleared. Record lays out the stored bytes, while Devices
// and Preferred turn the registry back into plain values to compare. The TestMusic components live
// in static state, so what they record lasts from one test to the next within a process.
inline constexpr OSType kSS = FourCC("ss  ");

// What the test music components were asked, by all of them.
inline std::atomic<int> gTasks{0};
inline std::atomic<int> gOpens{0};

struct TestMusicInstance {
    int unused = 0;
};

// Type and Flags are template arguments so that each synthesizer type gets its own proc,
// procRefCon and component; two types can then be connected at once without overwriting each
// other's record.
template <uint32_t Type, uint32_t Flags>
struct TestMusic {
    static VYStatus Open(TestMusicInstance*, ComponentInstance) {
        ++gOpens;
        return kErrNone;
    }
    static VYStatus Close(TestMusicInstance*, ComponentInstance) { return kErrNone; }
    // The answer is fixed by the template arguments. The name is a length byte followed by the
    // text: for 'tmd1' that is 9 and "Test tmd1", which the registry tests expect when no other
    // name is given.
    static VYStatus Describe(TestMusicInstance*, SynthesizerDescription* d) {
        std::memset(d->bytes, 0, sizeof d->bytes);
        StoreBE32(d->bytes + kSDSynthesizerType, Type);
        const std::string name = "Test " + std::string{char(Type >> 24), char(Type >> 16), char(Type >> 8), char(Type)};
        d->bytes[kSDName] = static_cast<uint8_t>(name.size());
        std::memcpy(d->bytes + kSDName + 1, name.data(), name.size());
        StoreBE32(d->bytes + kSDFlags, Flags);
        // The two masks do not overlap and together make 0xFFFF: 0x0200 is bit 9 and 0xFDFF is the
        // other fifteen bits. A device that reserves by both masks therefore takes all sixteen
        // channels.
        StoreBE32(d->bytes + kSDChannelMask, 0xFDFF);
        StoreBE32(d->bytes + kSDDrumChannelMask, 0x0200);
        return kErrNone;
    }
    static VYStatus SetProperty(TestMusicInstance*, UInt32, UInt32, UInt32, const void*, UInt32) { return kErrNone; }
    static inline MusicMIDISendProcPtr proc = nullptr;
    static inline RefConType procRefCon = 0;
    // Keeps the last procedure and reference handed over, so that a test can send through the bus
    // itself. A reference of 0 means that the device was left without a bus.
    static VYStatus SetMIDIProc(TestMusicInstance*, MusicMIDISendProcPtr p, RefConType refCon) {
        proc = p;
        procRefCon = refCon;
        return kErrNone;
    }
    static VYStatus UseConnection(TestMusicInstance*, SInt32, SInt32) { return kErrNone; }
    static VYStatus Task(TestMusicInstance*) {
        ++gTasks;
        return kErrNone;
    }
    static constexpr SelectorEntry kRows[] = {
        CANDO,
        ROW(ComponentClose, Close),
        ROW(ComponentOpen, Open),
        ROW(MusicGetDescription, Describe),
        ROW(MusicSetMIDIProc, SetMIDIProc),
        ROW(MusicUseDeviceConnection, UseConnection),
        ROW(MusicTask, Task),
        ROW(MusicSetProperty, SetProperty),
    };
    static constexpr SelectorRange kRanges[] = {{0x36}};
    static constexpr SelectorTable kTable{kRows, 3, kRanges};
    static VYStatus Entry(ComponentParameters* p, void* storage) { return DispatchFromTable<kTable>(p, storage); }
    // The static local makes the registration happen once per type in a process; later calls
    // return the same component, so each test can call this without adding duplicates.
    static Component Register() {
        static Component c = RegisterComponentWithEntry(
            ComponentRegistration{{FourCC("musi"), Type, FourCC("test"), 0, 0}, Entry, "Test music", nullptr, 1});
        return c;
    }
};

using MT32 = TestMusic<FourCC("mt32"), 0>;
using Tmd1 = TestMusic<FourCC("tmd1"), 0>;
using Tmd2 = TestMusic<FourCC("tmd2"), 0>;
using MidiA = TestMusic<FourCC("mda "), 0x2>;           // MIDI through a bus, channels by its masks
using MidiB = TestMusic<FourCC("mdb "), 0x2 | 0x80>;    // no channel sharing: reserves nothing
using MidiC = TestMusic<FourCC("mdc "), 0x2 | 0x180>;   // its own channel only

// A 32-byte short string.
inline std::vector<uint8_t> Name32(const std::string& s) {
    // The first byte is the length, so 31 characters at most fit and a longer string is cut. The
    // rest stays zero, which lets whole 32-byte fields be compared byte by byte.
    std::vector<uint8_t> n(32, 0);
    n[0] = static_cast<uint8_t>(std::min<size_t>(s.size(), 31));
    std::memcpy(n.data() + 1, s.data(), n[0]);
    return n;
}
// The length byte is believed as it stands, so the caller must pass memory that really holds that
// many characters after it.
inline std::string NameOf(const uint8_t* shortString) {
    return std::string(reinterpret_cast<const char*>(shortString + 1), shortString[0]);
}

// One device as the stored record describes it, in host byte order; Record converts it to the
// big-endian fields.
struct Entry {
    OSType type;
    std::string name;
    uint32_t flags;
    int32_t preferred;
};
// A stored record of the given entries, room for `room` of them.
inline std::vector<uint8_t> Record(const std::vector<Entry>& entries, int32_t version = 6, size_t room = 32) {
    // Layout: version at 0, connections at 4, count at 36, then entries of 72 bytes from 40.
    // Within an entry the type is at 0, the name at 4, the connections at 36 and the preferred
    // mark at 68. The default room of 32 gives 40 + 72 x 32 = 2344 bytes; a room of 2 with two
    // entries gives 184.
    std::vector<uint8_t> r(music::kMCHeaderSize + music::kMCEntrySize * std::max(room, entries.size()), 0);
    StoreBE32(r.data(), static_cast<uint32_t>(version));
    StoreBE32(r.data() + 4 + kSCMIDIChannel, 1);
    // The count covers the given entries only; the spare room after them stays zero.
    StoreBE32(r.data() + 36, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = r.data() + 40 + 72 * i;
        StoreBE32(e, entries[i].type);
        const auto n = Name32(entries[i].name);
        std::memcpy(e + 4, n.data(), 32);
        StoreBE32(e + 36 + kSCFlags, entries[i].flags);
        StoreBE32(e + 68, static_cast<uint32_t>(entries[i].preferred));
    }
    return r;
}

// The stored configuration for one test (none by default), cleared after it.
struct StoredConfig {
    StoredConfig() { VYRemoveFrameworkPreferenceData(music::kMusicConfigAtomType); }
    explicit StoredConfig(const std::vector<uint8_t>& record) {
        VYSetFrameworkPreferenceData(music::kMusicConfigAtomType, record.data(), record.size());
    }
    // The bank folder settings go as well, so a test that points one at its own folder does not
    // leave it to the next test.
    ~StoredConfig() {
        VYRemoveFrameworkPreferenceData(music::kMusicConfigAtomType);
        VYRemoveUserDefault("folder.bank.user");
        VYRemoveUserDefault("folder.bank.local");
    }
    // Returns a copy of the stored bytes, or an empty vector when nothing is stored under the
    // type.
    static std::vector<uint8_t> Saved() {
        for (auto& [type, bytes] : VYFrameworkPreferenceData())
            if (type == music::kMusicConfigAtomType) return bytes;
        return {};
    }
};

// The expectations here do not stop the test, so a failed open comes back as null; NoteAllocator's
// destructor allows for that.
inline ComponentInstance OpenNoteAllocator() {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    const ComponentDescription d{FourCC("nota"), 0, 0, 0, 0};
    ComponentInstance ci = nullptr;
    const VYStatus err = OpenAComponent(FindNextComponent(nullptr, &d), &ci);
    EXPECT_EQ(err, kErrNone);
    return ci;
}

// Owns the instance and closes it at the end of the scope. A test may close ci itself if it then
// stores a new instance there, since the destructor closes whatever ci holds.
struct NoteAllocator {
    ComponentInstance ci = OpenNoteAllocator();
    ~NoteAllocator() {
        if (ci) CloseComponent(ci);
    }
    music::NAProcessStorage& Storage() const {
        return *static_cast<music::NoteAllocatorInstance*>(GetComponentInstanceStorage(ci))->processStorage;
    }
    // Public index, type and name of every registered device in order.
    std::vector<std::string> Devices() const {
        std::vector<std::string> out;
        // Index 0 names no device, so this call serves only for its result, the number of
        // registered devices. The public indexes then run from 1 to that number.
        const SInt32 count = NAGetRegisteredMusicDevice(ci, 0, nullptr, nullptr, nullptr, nullptr);
        for (SInt32 i = 1; i <= count; ++i) {
            OSType type = 0;
            uint8_t name[32] = {};
            NAGetRegisteredMusicDevice(ci, i, &type, name, nullptr, nullptr);
            out.push_back(std::string{char(type >> 24), char(type >> 16), char(type >> 8), char(type)} + ":" +
                          NameOf(name));
        }
        return out;
    }
    SInt32 Preferred() const {
        // Both start at -1 so that a value the call failed to write cannot pass for 0, which is a
        // real answer: no preferred device.
        SInt32 index = -1, reserved = -1;
        EXPECT_EQ(NAGetPreferredMusicDevice(ci, &index, &reserved), kErrNone);
        EXPECT_EQ(reserved, 0);
        return index;
    }
};

}  // namespace na_test
