// The saved music configuration: which music devices were registered and which was preferred, one
// big-endian record in the framework preferences (atom 'musi', ID 1). A 40-byte header (version,
// a connections record kept as read, the entry count), then 72-byte entries (type, a 32-byte short
// name, the device's connections, the preferred word).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/music_types.h"

namespace music {

inline constexpr OSType kMusicConfigAtomType = FourCC("musi");
inline constexpr int32_t kMusicConfigVersion = 6;
inline constexpr size_t kMCVersion = 0, kMCConnections = 4, kMCCount = 36, kMCHeaderSize = 40;
inline constexpr size_t kMCEntryType = 0, kMCEntryName = 4, kMCEntryConnections = 36, kMCEntryPreferred = 68,
                        kMCEntrySize = 72;
inline constexpr size_t kMCDefaultEntries = 32;  // room the default record and every saved one keep

struct MusicConfigEntry {
    OSType type = 0;
    uint8_t name[32] = {};  // a short string of at most 31 characters
    SynthesizerConnections connections{};
    int32_t preferred = 0;
};

// The default record: room for 32 entries, version 6, the fourth connection word 1, one 'ss  '
// entry with an empty name, preferred.
std::vector<uint8_t> DefaultMusicConfiguration();

// A stored record is taken when it holds the 40-byte header and its version is above 5. Its count is
// bounded by the whole entries the record holds; names longer than 31 characters are cut.
bool AcceptMusicConfiguration(const uint8_t* record, size_t size);
std::vector<MusicConfigEntry> MusicConfigurationEntries(const uint8_t* record, size_t size);

// The stored record (copied from the preferences), else the default one.
std::vector<uint8_t> ReadMusicConfiguration();

// Rewrites a record for saving: at least 40 + 72 x max(32, slots) bytes, version 6, the entries in
// order and their count; the header's connections stay as they were.
void FillMusicConfiguration(std::vector<uint8_t>* record, const std::vector<MusicConfigEntry>& entries,
                            size_t slots);

// Replaces the 'musi' atom of the preferences with the record and saves them; errors are not reported.
void StoreMusicConfiguration(const std::vector<uint8_t>& record);

}  // namespace music
