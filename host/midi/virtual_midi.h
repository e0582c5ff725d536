// The host's MIDI components: 'midi'/'virt', virtual output ports whose sends are captured for the
// program to read (tests read them as a device would hear them). The number of ports is the user
// default music.virtualPorts (2 when unset, at most 16), read when the list is asked for; port n is
// named "Vistrel Virtual MIDI n", with client ID 1, input port ID n and the virtual family in its flags.
// Each port records what it is sent with the host time in microseconds; when the user default
// music.virtualCapture.N names a file, each message is also appended to it as one line (the
// microseconds, then the bytes in hexadecimal).
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

inline constexpr OSType kVYVirtualMIDISubType = FourCC("virt");
inline constexpr SInt32 kVYVirtualMIDIClientID = 1;

struct VYMIDICapturedMessage {
    UInt64 microseconds;
    std::vector<uint8_t> bytes;
};

// Registers the host's MIDI components once; VistrelInitialize calls it.
VYStatus VYRegisterHostMIDIComponents();

// What port n (1-based) was sent since the last clear; -50 for a port outside 1 to 16.
VYStatus VYVirtualMIDICopyCapture(SInt32 port, std::vector<VYMIDICapturedMessage>* messages);
VYStatus VYVirtualMIDIClearCapture(SInt32 port);
