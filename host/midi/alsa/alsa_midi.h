// The ALSA sequencer's MIDI component ('midi'/'alsa'): its output ports are the sequencer's ports that
// can be written and subscribed to, other than the system client's and our own (client ID the ALSA
// client, input port ID its port, family 1 in the flags). Opening a port for sending makes our output
// port and subscribes it to the destination; a packet's bytes go through the sequencer's MIDI event
// encoder (running status off) and are sent directly. Without a sequencer (no /dev/snd/seq) the
// component opens and lists no ports.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

inline constexpr OSType kVYALSAMIDISubType = FourCC("alsa");

VYStatus VYRegisterALSAMIDIComponent();

// The bytes encoded into sequencer events as a send encodes them, and decoded back by the sequencer's
// MIDI event decoder with running status off: what a receiving port is given. -50 for bytes that make
// no event; other codes for an encoder that cannot be made.
VYStatus VYALSAMIDIRoundTrip(const uint8_t* bytes, size_t size, std::vector<uint8_t>* decoded, int* events);
