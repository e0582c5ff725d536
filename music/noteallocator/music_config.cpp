/*
 * Converts the saved music configuration between its big-endian record and a vector of entries,
 * and moves the record in and out of the framework preferences. Reading gives either an accepted
 * record or the default one, so what is handed on holds at least a whole header. For saving,
 * entries are written over an existing record, which keeps its other header fields, and the result
 * then replaces the stored atom. Nothing is kept here between calls: the record vector carries
 * everything.
 */
#include "music/noteallocator/music_config.h"

#include <algorithm>
#include <cstring>

#include "host/atoms/framework_preferences.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"

namespace music {

std::vector<uint8_t> DefaultMusicConfiguration() {
    // 40 + 72 x 32 = 2344 bytes, zeroed, which supplies the empty name and every field not stored
    // below.
    std::vector<uint8_t> record(kMCHeaderSize + kMCEntrySize * kMCDefaultEntries, 0);
    StoreBE32(record.data() + kMCVersion, kMusicConfigVersion);
    StoreBE32(record.data() + kMCConnections + kSCMIDIChannel, 1);
    StoreBE32(record.data() + kMCCount, 1);
    uint8_t* entry = record.data() + kMCHeaderSize;
    StoreBE32(entry + kMCEntryType, FourCC("ss  "));
    StoreBE32(entry + kMCEntryPreferred, 1);
    return record;
}

bool AcceptMusicConfiguration(const uint8_t* record, size_t size) {
    // The null and size tests must come first, as they keep the load inside the buffer. The load
    // is signed, so a version with its top bit set is negative and refused.
    return record && size >= kMCHeaderSize && LoadBES32(record + kMCVersion) > 5;
}

std::vector<MusicConfigEntry> MusicConfigurationEntries(const uint8_t* record, size_t size) {
    std::vector<MusicConfigEntry> entries;
    if (!AcceptMusicConfiguration(record, size)) return entries;
    const int32_t stored = LoadBES32(record + kMCCount);
    const size_t whole = (size - kMCHeaderSize) / kMCEntrySize;
    // A negative count is caught before the cast would make it huge. With 200 bytes, (200 - 40) /
    // 72 gives 2 whole entries, so a stored count of 5 becomes 2.
    const size_t count = stored <= 0 ? 0 : std::min(static_cast<size_t>(stored), whole);
    entries.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = record + kMCHeaderSize + i * kMCEntrySize;
        MusicConfigEntry& out = entries[i];
        out.type = LoadBE32(e + kMCEntryType);
        const uint8_t length = std::min<uint8_t>(e[kMCEntryName], 31);
        out.name[0] = length;
        std::memcpy(out.name + 1, e + kMCEntryName + 1, length);
        std::memcpy(out.connections.bytes, e + kMCEntryConnections, kSynthesizerConnectionsSize);
        out.preferred = LoadBES32(e + kMCEntryPreferred);
    }
    return entries;
}

std::vector<uint8_t> ReadMusicConfiguration() {
    // The stored record is the data of the 'musi' preference, handed out as a copy.
    std::vector<uint8_t> record;
    Handle stored = nullptr;
    if (GetVistrelPreference(kMusicConfigAtomType, &stored) == kErrNone && stored) {
        const Size size = GetHandleSize(stored);
        if (size > 0) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(*stored);
            record.assign(bytes, bytes + size);
        }
        DisposeHandle(stored);
    }
    // A missing preference leaves the vector empty, which fails the size test and takes the same
    // path as a refused record.
    if (!AcceptMusicConfiguration(record.data(), record.size())) record = DefaultMusicConfiguration();
    return record;
}

void FillMusicConfiguration(std::vector<uint8_t>* record, const std::vector<MusicConfigEntry>& entries,
                            size_t slots) {
    const size_t room = std::max({kMCDefaultEntries, slots, entries.size()});
    const size_t needed = kMCHeaderSize + kMCEntrySize * room;
    // The record only grows, so bytes beyond the entries may be left from an earlier save; the
    // count marks where the entries end. The data pointer is taken afterwards because growing can
    // move the storage.
    if (record->size() < needed) record->resize(needed, 0);
    uint8_t* r = record->data();
    StoreBE32(r + kMCVersion, kMusicConfigVersion);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = r + kMCHeaderSize + i * kMCEntrySize;
        StoreBE32(e + kMCEntryType, entries[i].type);
        std::memcpy(e + kMCEntryName, entries[i].name, 32);
        std::memcpy(e + kMCEntryConnections, entries[i].connections.bytes, kSynthesizerConnectionsSize);
        StoreBE32(e + kMCEntryPreferred, static_cast<uint32_t>(entries[i].preferred));
    }
    StoreBE32(r + kMCCount, static_cast<uint32_t>(entries.size()));
}

void StoreMusicConfiguration(const std::vector<uint8_t>& record) {
    VYAtomContainer prefs = nullptr;
    if (GetVistrelPreferences(&prefs) != kErrNone || !prefs) return;
    // The old atom goes first, so that ID 1 is free for the insert.
    if (VYAtom old = VYFindChildByID(prefs, kParentAtomIsContainer, kMusicConfigAtomType, 1, nullptr))
        VYRemoveAtom(prefs, old);
    VYInsertChild(prefs, kParentAtomIsContainer, kMusicConfigAtomType, 1, 0, static_cast<int32_t>(record.size()),
                  record.data(), nullptr);
    ReleaseVistrelPreferences(prefs, 1);
}

}  // namespace music
