// The note allocator's MIDI output: the list of every MIDI component's output ports, the 32 buses that
// connect MIDI-driven devices to ports, and the send procedure those devices are given.
#pragma once

#include "host/interfaces/midi_types.h"
#include "music/noteallocator/note_allocator.h"

namespace music {

inline constexpr VYStatus kErrNANoMIDIPort = static_cast<VYStatus>(0x8000F7E8);

// One port of the list: its record, its component and its 1-based index in that component's list.
struct NAPortEntry {
    uint8_t record[kVYMIDIPortRecordSize];
    Component component;
    int32_t index;
};
// The list's block: a count, then the entries.
struct NAMIDIPortListHeader {
    int16_t count;
};
inline constexpr size_t kNAPortListEntries = alignof(NAPortEntry) > sizeof(NAMIDIPortListHeader)
                                                 ? alignof(NAPortEntry)
                                                 : sizeof(NAMIDIPortListHeader);

VYStatus NABuildPortList(NAProcessStorage& ps);
VYStatus NAGetMIDIPortLists(NAProcessStorage& ps, Handle* inputPorts, Handle* outputPorts);
// The entry a device's connections name (the low flag bits, client ID and input port ID), or null.
const NAPortEntry* NAFindPort(NAProcessStorage& ps, const uint8_t* connections);
VYStatus NARebuildBuses(NAProcessStorage& ps);
void NAReleaseAllBuses(NAProcessStorage& ps);
// The MIDI procedure of MIDI-driven devices; refCon is the device's bus.
VYStatus NAMusicSend(ComponentInstance self, RefConType refCon, MusicMIDIPacket* packet);

}  // namespace music
