// Records of the host's MIDI components: port lists (a 16-bit count, then 96-byte port records: the
// port's SynthesizerConnections, then its name as a short string in 64 bytes) and MIDI packets.
// Stored big-endian like the other music records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/fourcc.h"
#include "host/interfaces/music_types.h"

inline constexpr OSType kMIDIComponentType = FourCC("midi");
inline constexpr size_t kVYMIDIPortRecordSize = 96, kVYMIDIPortName = 32, kVYMIDIPortListHeader = 2;
inline constexpr size_t kVYMIDIPortNameMax = 63;
// The low four bits of a port's connection flags: its family.
inline constexpr uint32_t kVYMIDIPortFamilyALSA = 1, kVYMIDIPortFamilyVirtual = 2;

inline constexpr size_t kMusicMIDIPacketMaxData = 249;
// A MIDI packet: its 16-bit length, a reserved word, then the message bytes.
struct MusicMIDIPacket {
    UInt16 length;
    UInt32 reserved;
    UInt8 data[kMusicMIDIPacketMaxData];
};

// The 16-bit count of a port list handle's bytes.
inline size_t VYMIDIPortListCount(const uint8_t* bytes) { return LoadBE16(bytes); }
